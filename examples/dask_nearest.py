#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The nearest words of many keys on a Dask cluster.

The word list goes once to every worker (Client.scatter with broadcast), the
keys go in partitions of a bag, each partition is searched with
WordList.nearest_many, and the results come back in key order.

    python3 examples/dask_nearest.py KEYS LIST [SCHEDULER]

With no SCHEDULER address, a LocalCluster of two worker processes is started.
"""
import sys

import dask.bag as db

import wordmatch


def search_partition(keys, words, k):
    """nearest_many of one partition of keys, on the worker's own threads."""
    return words.nearest_many(list(keys), k)


def nearest_on_cluster(client, words, keys, k=10, partitions=None):
    """The nearest words of every key, as WordList(words).nearest_many would give them."""
    word_list = words if isinstance(words, wordmatch.WordList) else wordmatch.WordList(words)
    [shared] = client.scatter([word_list], broadcast=True)
    count = partitions or max(1, 2 * len(client.scheduler_info()["workers"]))
    bag = db.from_sequence(list(keys), npartitions=count)
    return bag.map_partitions(search_partition, shared, k).compute()


def main(argv):
    from distributed import Client, LocalCluster

    keys = open(argv[1], encoding="utf-8", errors="surrogateescape").read().split()
    words = open(argv[2], encoding="utf-8", errors="surrogateescape").read().split()
    if len(argv) > 3:
        client = Client(argv[3])
    else:
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, processes=True))
    with client:
        for key, found in zip(keys, nearest_on_cluster(client, words, keys)):
            for word, distance, _ in found:
                print("%s\t%s\t%d" % (key, word, distance))


if __name__ == "__main__":
    main(sys.argv)
