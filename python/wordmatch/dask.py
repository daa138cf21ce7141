# SPDX-License-Identifier: MIT
"""nearest_many and pairs on a Dask cluster: many keys spread over the
workers, and a list too big for one of them split into shards.

    from distributed import Client, LocalCluster
    from wordmatch.dask import nearest_many

    if __name__ == "__main__":
        words = open("/usr/share/dict/words").read().split()
        with Client(LocalCluster(n_workers=2)):   # or Client("tcp://SCHEDULER:8786")
            found = nearest_many(["recieve", "seperate"], words, 5, shards=2)

The answer is the one WordList(words).nearest_many(keys, ...) gives in one
process: for each key, in key order, (word, distance, index) by distance and
then index, index counting from the start of the whole list.

min_similarity=s takes, in place of limit, the words whose similarity to
the key is s or more, as WordList.nearest_many does; a word's place among a
key's k depends on it alone, so the shards' results merge as they do with a
limit.

pairs(words, limit=...) gives what WordList(words).pairs gives: the list in
shards, each held once on a worker (with its index there when the limit is
within MAX_INDEX_BOUND), one task for the pairs within each shard and one
for each two shards, merged into one list of (i, j, distance).

The keys go in partitions, the list in shards, and each (partition, shard)
pair is one task: nearest_many of the partition's keys over the shard, with
the shard's indexes then moved on by the words before it. The results of a
key's shards merge by (distance, index) into its first k, as the library
merges pieces of a list. Every worker needs wordmatch installed
(python3-wordmatch), and this module needs Dask's distributed scheduler
(python3-distributed).
"""
import array
import collections
import heapq
import itertools
import operator
import sys

try:
    import dask
    import dask.bag
    import distributed
except ImportError as error:
    raise ImportError(
        "wordmatch.dask needs Dask and its distributed scheduler: install the package "
        "python3-distributed (apt-get install python3-distributed)"
    ) from error

from . import MAX_INDEX_BOUND, WordList
from ._wordmatch import _merge_pairs

__all__ = ["nearest_many", "pairs"]


def nearest_many(keys, words, k=10, *, limit=None, ignore_case=False, max_length=None,
                 transpositions=False, min_similarity=None, client=None, partitions=None,
                 shards=None, threads=1):
    """The nearest words of each key, as WordList(words).nearest_many gives them.

    keys is a list (any iterable) of str or bytes, or a dask.bag of them; words
    a list (any iterable), a WordList, or a dask.bag of words, which then stays
    on the workers: the client never holds it. k, limit, ignore_case,
    max_length, transpositions and min_similarity (in place of limit: the
    words whose similarity to the key is at least it) are those of
    WordList.nearest_many: with
    transpositions=True the distance is the optimal string alignment distance,
    in which the swap of two adjacent units is one edit too, in place of
    Levenshtein's. The result is a list in key order (for a bag, its
    partitions in order), one list of (word, distance, index) a key, equal to
    one process's.

    client is the Client to run on; by default the current one
    (distributed.get_client()). partitions is how many parts the keys go in:
    by default, for a list, twice as many as the workers' threads; for a bag,
    its own partitions. shards is how many parts the list goes in: for a list
    or a WordList by default one, sent once to every worker; for a bag, by
    default its partitions, each a shard. A task searches one shard for one
    partition's keys on threads threads (0: one for each CPU the worker may
    use); Dask runs as many tasks at once as each worker has threads.
    """
    # A str or bytes is one word, never a list of them; then the module's own
    # checks of k, limit, ignore_case, max_length and transpositions, with its
    # messages, before any work is sent.
    for value, name in ((keys, "keys"), (words, "words")):
        if isinstance(value, (str, bytes, bytearray, memoryview)):
            raise TypeError("%s must be an iterable of words, not %s"
                            % (name, type(value).__name__))
    WordList([]).nearest_many([], k, limit=limit, ignore_case=ignore_case,
                              max_length=max_length, transpositions=transpositions, workers=0,
                              min_similarity=min_similarity)
    threads = _count(threads, "threads", "0 or more", 0, optional=False)
    partitions = _count(partitions, "partitions", "None or 1 or more", 1)
    shards = _count(shards, "shards", "None or 1 or more", 1)
    if client is None:
        client = _current_client()

    # Plain ints and bools for the workers, whatever types were given.
    k, limit, max_length = (None if n is None else operator.index(n)
                            for n in (k, limit, max_length))
    options = {"k": k, "limit": limit, "ignore_case": ignore_case,
               "max_length": max_length, "transpositions": bool(transpositions),
               "workers": threads,
               "min_similarity": None if min_similarity is None else float(min_similarity)}
    key_parts = _key_parts(client, keys, partitions)
    if isinstance(words, dask.bag.Bag):
        shard_parts, starts = _bag_shards(client, words, shards)
    else:
        shard_parts, starts = _list_shards(client, words, shards)

    most = sys.maxsize if k is None else min(k, sys.maxsize)
    merged = []
    for part in key_parts:
        found = [client.submit(_search, shard, part, options, pure=False)
                 for shard in shard_parts]
        if len(found) == 1:
            merged.append(found[0])
        else:
            merged.append(client.submit(_merge, found, starts, most, pure=False))
    return [hits for part in client.gather(merged) for hits in part]


def pairs(words, *, limit=None, ignore_case=False, max_length=None, transpositions=False,
          client=None, shards=None, threads=1, arrays=False):
    """Every pair of words within the pair's limit, as WordList(words).pairs gives them.

    words is a list (any iterable), a WordList, or a dask.bag of words, which
    then stays on the workers. limit, ignore_case, max_length, transpositions
    and arrays are those of WordList.pairs: the result is a list of (i, j,
    distance), i < j indexes in the whole list, by i, then distance, then j,
    or with arrays=True three array.array in that order.

    The list goes in shards: for a list or a WordList, shards of them (by
    default as many as the workers' threads), spread over the workers; for a
    bag, by default its partitions. Each shard is a WordList held on one
    worker; with a limit of MAX_INDEX_BOUND or less, its index (with_index)
    is built there once, and the tasks that read it run there. One task a
    shard gives the pairs within it, and one task for each two shards i < j
    those between them (pairs_with of one's words and the other, on
    whichever of their workers has been given fewer), on
    threads threads (0: one for each CPU the worker may use); the pairs of
    each shard's first positions are merged on a worker, and this process
    joins the shards' in order. client is the Client to run on; by default
    the current one.
    """
    if isinstance(words, (str, bytes, bytearray, memoryview)):
        raise TypeError("words must be an iterable of words, not %s" % type(words).__name__)
    # The module's own checks, with its messages, before any work is sent.
    WordList([]).pairs(limit=limit, ignore_case=ignore_case, max_length=max_length,
                       transpositions=transpositions, workers=0, arrays=arrays)
    threads = _count(threads, "threads", "0 or more", 0, optional=False)
    shards = _count(shards, "shards", "None or 1 or more", 1)
    if client is None:
        client = _current_client()

    limit, max_length = (None if n is None else operator.index(n) for n in (limit, max_length))
    options = {"limit": limit, "ignore_case": ignore_case, "max_length": max_length,
               "transpositions": bool(transpositions), "workers": threads}
    if isinstance(words, dask.bag.Bag):
        # A shard of no words has no pairs, and each shard adds a task for
        # every other: shards past the bag's words, or empty partitions,
        # are dropped, as a list is cut in no more shards than its words.
        parts, starts = _bag_shards(client, words, shards, drop_empty=True)
    else:
        if shards is None:
            shards = max(1, sum(client.nthreads().values()))
        parts, starts = _pair_shards(client, words, shards)

    # With a limit the index serves, each shard's index is built where the
    # shard is, and the tasks that read it are sent there.
    indexed = parts
    where = [None] * len(parts)
    if limit is not None and limit <= MAX_INDEX_BOUND:
        indexed = [client.submit(_with_index, part, limit, ignore_case, max_length, pure=False)
                   for part in parts]
        distributed.wait(indexed)
        held = client.who_has(indexed)
        where = [sorted(held[f.key])[:1] or None for f in indexed]

    # The pairs of shards i < j are those of i's words with j's index, or
    # of j's words with i's, reversed: each task goes to whichever of the
    # two workers has been given fewer, so that the workers that hold the
    # last shards are not given the most.
    given = collections.Counter(tuple(w) for w in where if w)
    merged = []
    for i in range(len(parts)):
        runs = [client.submit(_pairs_within, indexed[i], options, pure=False, workers=where[i])]
        for j in range(i + 1, len(parts)):
            if where[j] and given[tuple(where[i])] < given[tuple(where[j])]:
                given[tuple(where[i])] += 1
                runs.append(client.submit(_pairs_with, parts[j], indexed[i], options, True,
                                          pure=False, workers=where[i]))
            else:
                if where[j]:
                    given[tuple(where[j])] += 1
                runs.append(client.submit(_pairs_with, parts[i], indexed[j], options, False,
                                          pure=False, workers=where[j]))
        shifts = [(starts[i], starts[j]) for j in range(i, len(parts))]
        merged.append(client.submit(_merge_runs, runs, shifts, pure=False))
    firsts, seconds, distances = (array.array(code) for code in "qqh")
    for i, j, d in client.gather(merged):
        firsts += i
        seconds += j
        distances += d
    if arrays:
        return firsts, seconds, distances
    return list(zip(firsts, seconds, distances))


def _pair_shards(client, words, shards):
    """A list's shards for pairs, as futures of WordLists spread over the
    workers, and where each starts."""
    whole = words if isinstance(words, WordList) else WordList(words)
    count = max(1, min(shards, len(whole)))
    starts = [i * len(whole) // count for i in range(count)]
    ends = starts[1:] + [len(whole)]
    return client.scatter([whole[a:b] for a, b in zip(starts, ends)], hash=False), starts


def _with_index(shard, limit, ignore_case, max_length):
    """A shard with its index, built on the worker that holds it."""
    return shard.with_index(limit, ignore_case=ignore_case, max_length=max_length)


def _pairs_within(shard, options):
    """The pairs within one shard, as arrays of its own positions."""
    return shard.pairs(arrays=True, **options)


def _pairs_with(shard, other, options, reversed_):
    """The pairs of a shard's words with another shard's, as arrays of
    positions in each: the other's first when reversed_."""
    firsts, seconds, distances = shard.pairs_with(other, arrays=True, **options)
    return (seconds, firsts, distances) if reversed_ else (firsts, seconds, distances)


def _merge_runs(runs, shifts):
    """The pairs of one shard's first positions, from each of its tasks,
    moved to the whole list's positions and merged into pairs' order."""
    return _merge_pairs([(a, b, run) for run, (a, b) in zip(runs, shifts)])


def _count(value, name, expected, least, optional=True):
    """An int argument as the module takes one: by __index__, not a bool."""
    if value is None and optional:
        return None
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError("%s must be %s, not %s"
                        % (name, "None or an int" if optional else "an int", type(value).__name__))
    n = operator.index(value)
    if n < least:
        # The value is shown when it is of a sensible size.
        shown = ", not %d" % n if n >= -2**63 else ""
        raise ValueError("%s must be %s%s" % (name, expected, shown))
    return n


def _current_client():
    try:
        return distributed.get_client()
    except ValueError:
        raise ValueError(
            "no Dask client: pass client=, or start one first, as "
            "distributed.Client(distributed.LocalCluster()) on this machine or "
            "distributed.Client(\"tcp://SCHEDULER:8786\") for a cluster"
        ) from None


def _key_parts(client, keys, partitions):
    """The keys as futures of lists on the workers, in key order."""
    if isinstance(keys, dask.bag.Bag):
        if partitions is not None and partitions != keys.npartitions:
            keys = keys.repartition(npartitions=partitions)
        return client.compute([dask.delayed(list)(part) for part in keys.to_delayed()])
    keys = list(keys)
    if partitions is None:
        partitions = 2 * sum(client.nthreads().values())
    count = max(1, min(partitions, len(keys)))
    return client.scatter([keys[i * len(keys) // count:(i + 1) * len(keys) // count]
                           for i in range(count)], hash=False)


def _list_shards(client, words, shards):
    """A list's shards, as futures of WordLists, and where each starts.

    One shard goes to every worker at once; more are spread over them.
    """
    whole = words if isinstance(words, WordList) else WordList(words)
    count = max(1, min(shards or 1, len(whole)))
    if count == 1:
        return client.scatter([whole], broadcast=True, hash=False), [0]
    starts = [i * len(whole) // count for i in range(count)]
    ends = starts[1:] + [len(whole)]
    return client.scatter([whole[a:b] for a, b in zip(starts, ends)], hash=False), starts


def _bag_shards(client, words, shards, drop_empty=False):
    """A bag's shards, as futures of WordLists built on the workers, and
    where each starts; the client sees only their lengths and kinds. With
    drop_empty, the shards of no words are left out."""
    if shards is not None and shards != words.npartitions:
        words = words.repartition(npartitions=shards)
    parts = client.compute([dask.delayed(_word_list)(part, i)
                            for i, part in enumerate(words.to_delayed())])
    kept = []
    starts = []
    kind = None
    start = 0
    lengths = client.gather(client.map(_length_and_kind, parts, pure=False))
    for part, (length, shard_kind) in zip(parts, lengths):
        if kind is None:
            kind = shard_kind
        elif shard_kind not in (None, kind):
            # As WordList of the whole would say of the shard's first word.
            raise TypeError("item %d is %s in a list of %s" % (start, shard_kind, kind))
        if length or not drop_empty:
            kept.append(part)
            starts.append(start)
        start += length
    return kept, starts


def _word_list(words, part):
    """A partition of a bag of words as a WordList, on a worker."""
    try:
        return WordList(words)
    except TypeError as error:
        raise TypeError("partition %d of the words: %s" % (part, error)) from None


def _length_and_kind(shard):
    """A shard's length and the type name of its words (None when empty)."""
    return len(shard), type(shard[0]).__name__ if len(shard) else None


def _search(shard, keys, options):
    """One partition's keys over one shard, on a worker."""
    return shard.nearest_many(keys, options["k"], limit=options["limit"],
                              ignore_case=options["ignore_case"],
                              max_length=options["max_length"],
                              transpositions=options["transpositions"],
                              workers=options["workers"],
                              min_similarity=options["min_similarity"])


def _merge(found, starts, k):
    """One partition's results from each shard as one list's: each shard's
    indexes moved on by its start, each key's hits merged by (distance,
    index) and cut to the first k."""
    merged = []
    for per_shard in zip(*found):
        runs = [[(word, d, i + start) for word, d, i in hits]
                for hits, start in zip(per_shard, starts)]
        ranked = heapq.merge(*runs, key=lambda hit: (hit[1], hit[2]))
        merged.append(list(itertools.islice(ranked, k)))
    return merged
