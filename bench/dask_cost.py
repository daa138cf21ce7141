#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wordmatch.dask on a LocalCluster of worker processes against one process.

  dask_cost.py KEYS LIST BIG_LIST [WORKERS]   prints a markdown table

1. Every key of KEYS over LIST: nearest_many on a LocalCluster of WORKERS (4)
   worker processes of one thread each, against WordList.nearest_many in this
   process on as many threads; each whole, the list's WordList built and sent
   included, the cluster's start not.
2. The first 200 keys over BIG_LIST, a bag read by the workers in 8 shards,
   so that this process never holds it: the peak resident memory of this
   process (the client) and of each worker, and the time. Both answers are
   checked against one process's, the second after the peaks are taken.

The module comes from PYTHONPATH (bench/run.sh: build/release/python).
"""
import os
import resource
import sys
import time

import dask.bag as db
import distributed

import wordmatch
from wordmatch.dask import nearest_many

SHARDS = 8
BIG_KEYS = 200


def lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return [w.rstrip("\r") for w in f.read().split("\n") if w.rstrip("\r")]


def word_of(line):
    return line.rstrip("\n").rstrip("\r")


def bag_of_lines(path, parts):
    """The words of a file as a bag of parts partitions, read by the workers."""
    block = -(-os.path.getsize(path) // parts)
    text = db.read_text(path, blocksize=block, encoding="utf-8", errors="surrogateescape")
    return text.map(word_of).filter(bool)


def peak_mib():
    """This process's peak resident memory (VmHWM), in MiB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def seconds(f):
    start = time.perf_counter()
    result = f()
    return time.perf_counter() - start, result


def main(keys_path, list_path, big_path, workers):
    keys = lines(keys_path)
    start_s, cluster = seconds(lambda: distributed.LocalCluster(
        n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None))
    with cluster, distributed.Client(cluster) as client:
        # The big list first, while this process holds no list at all.
        big_keys = keys[:BIG_KEYS]
        before = peak_mib()
        worker_before = sorted(client.run(peak_mib).values())
        big_s, big_found = seconds(lambda: nearest_many(
            big_keys, bag_of_lines(big_path, SHARDS), client=client))
        client_peak = peak_mib()
        worker_peaks = sorted(client.run(peak_mib).values())
        # Only now is the whole list held here, to check the answer.
        big_words = lines(big_path)
        assert big_found == wordmatch.WordList(big_words).nearest_many(big_keys), \
            "the sharded answer is not one process's"
        big_count = len(big_words)
        del big_words

        words = lines(list_path)
        one_s, want = seconds(
            lambda: wordmatch.WordList(words).nearest_many(keys, workers=workers))
        cluster_s, found = seconds(lambda: nearest_many(keys, words, client=client))
        assert found == want, "the cluster's answer is not one process's"

    print("| run | seconds | ratio |")
    print("|---|---:|---:|")
    print("| %d keys over %d words, one process on %d threads | %.2f | 1.000 |"
          % (len(keys), len(words), workers, one_s))
    print("| the same on a LocalCluster of %d workers of one thread | %.2f | %.3f |"
          % (workers, cluster_s, cluster_s / one_s))
    print("| the LocalCluster's start, not counted above | %.2f | |" % start_s)
    print()
    print("| %d keys over %s words, a bag in %d shards on %d workers | MiB |"
          % (len(big_keys), "{:,}".format(big_count), SHARDS, workers))
    print("|---|---:|")
    print("| the client's peak before the search (Python, Dask, the cluster) | %.0f |" % before)
    print("| the client's peak after it | %.0f |" % client_peak)
    print("| each worker's peak before it | %s |" % ", ".join("%.0f" % m for m in worker_before))
    print("| each worker's peak after it | %s |" % ", ".join("%.0f" % m for m in worker_peaks))
    print("| seconds, reading the bag included | %.1f |" % big_s)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 4)
