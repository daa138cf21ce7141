#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""WordList's indexes against the scan, in one process, and wordmatch.dask.pairs
against one process's pairs.

  index_python.py --limit-one WORDS KEYS ROUNDS         prints a markdown table
  index_python.py --lengths NAMES KEYS ROUNDS           prints a markdown table
  index_python.py --dask-pairs WORDS WORKERS SHARDS     prints a markdown table
  index_python.py --names UNICODEDATA COUNT SEED        prints COUNT names, one a line
  index_python.py --keys WORDS LENGTHS COUNT SEED       prints COUNT keys of each length

--limit-one: wl.nearest(key, limit=1) for each key of KEYS over WORDS, through
with_index(1), against the scan of a list with WORDMATCH_INDEX=off (in a
python3 of its own, which reads the switch once, as 1.6 searched: no length
order, no index); the mean seconds a key of each length, the best of ROUNDS
rounds, the answers checked equal. Also what the list and its indexes cost to
build, and hold. The goal is at most 1/20 of the scan.

--lengths: wl.nearest(key, 5) at the key's threshold for each key over
NAMES, a plain list (its length order) against the scan, by key length.

--dask-pairs: WordList(words).with_index(1).pairs(limit=1, workers=WORKERS)
in this process against wordmatch.dask.pairs(words, limit=1,
shards=SHARDS) on a LocalCluster of WORKERS worker processes of one thread,
the shards' scatter and index build included, the cluster's start not. The
goal is at most 1.5 times one process's time (the index's build included).

--names: the names of UnicodeData.txt (field 2, no <...> ranges), COUNT of
them drawn at random, each with 1 to 3 random edits (substitution,
insertion, deletion of a letter or space), one a line.
--keys: COUNT words of WORDS of each of the comma-separated LENGTHS (in
characters), or as many as there are, each with one random substitution.

The module comes from PYTHONPATH (bench/run.sh: build/release/python).
"""
import os
import random
import subprocess
import sys
import time

import wordmatch


def lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        return [w for w in f.read().split("\n") if w]


def best(rounds, f):
    """The least seconds of rounds calls of f, and what the last gave."""
    least = None
    for _ in range(rounds):
        start = time.perf_counter()
        got = f()
        took = time.perf_counter() - start
        least = took if least is None else min(least, took)
    return least, got


def by_length(keys):
    groups = {}
    for key in keys:
        groups.setdefault(len(key), []).append(key)
    return sorted(groups.items())


def first_order(wl, key, **options):
    """The seconds of the search that builds wl's length order: a list's
    first searches scan, and the one after them builds it."""
    for _ in range(8):
        wl.nearest(key, **options)
    took, _ = best(1, lambda: wl.nearest(key, **options))
    return took - best(1, lambda: wl.nearest(key, **options))[0]


def searches(wl, keys, rounds, **options):
    """For each key length: the mean seconds of a key, and the answers."""
    out = {}
    for n, group in by_length(keys):
        took, found = best(rounds, lambda: [wl.nearest(key, **options) for key in group])
        out[n] = (took / len(group), found)
    return out


def scan_in_child(words_path, keys_path, rounds, options):
    """searches of a plain list in a python3 of its own, WORDMATCH_INDEX=off."""
    code = ("import sys, index_python as b\n"
            "wl = b.wordmatch.WordList.from_file(sys.argv[1])\n"
            "print(repr(b.searches(wl, b.lines(sys.argv[2]), int(sys.argv[3]), **%r)))\n"
            % (options,))
    env = dict(os.environ, WORDMATCH_INDEX="off",
               PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.abspath(__file__))]
                                          + sys.path))
    done = subprocess.run([sys.executable, "-c", code, words_path, keys_path, str(rounds)],
                          env=env, check=True, capture_output=True, text=True,
                          errors="surrogateescape")
    return eval(done.stdout)  # noqa: S307 (our own repr of tuples and lists)


def limit_one(words_path, keys_path, rounds):
    keys = lines(keys_path)
    build, wl = best(1, lambda: wordmatch.WordList.from_file(words_path))
    plain_size = sys.getsizeof(wl)
    order_build = first_order(wl, keys[0], limit=1)
    index_build, ix = best(1, lambda: wl.with_index(1))
    index2_build, ix2 = best(1, lambda: wl.with_index(2))
    through = searches(ix, keys, rounds, limit=1)
    scanned = scan_in_child(words_path, keys_path, rounds, {"limit": 1})
    print("| `wl.nearest(key, limit=1)`, %s words | keys | scan (µs a key) | `with_index(1)` "
          "(µs a key) | share of the scan |" % "{:,}".format(len(wl)))
    print("|---|---:|---:|---:|---:|")
    total_scan = total_index = 0.0
    for n in sorted(through):
        index_s, found = through[n]
        scan_s, want = scanned[n]
        assert found == want, "the index's answers are not the scan's at %d characters" % n
        count = len([k for k in keys if len(k) == n])
        total_scan += scan_s * count
        total_index += index_s * count
        print("| keys of %d characters | %d | %.0f | %.2f | %.5f |"
              % (n, count, 1e6 * scan_s, 1e6 * index_s, index_s / scan_s))
    print("| all keys, mean | %d | %.0f | %.2f | %.5f |"
          % (len(keys), 1e6 * total_scan / len(keys), 1e6 * total_index / len(keys),
             total_index / total_scan))
    print()
    print("| building | seconds | MiB held (`sys.getsizeof`) |")
    print("|---|---:|---:|")
    mib = 1 << 20
    print("| `WordList.from_file` | %.3f | %.1f |" % (build, plain_size / mib))
    print("| the length order, by the search that builds it (less a search) | %.3f | %.1f |"
          % (order_build, (sys.getsizeof(wl) - plain_size) / mib))
    print("| `with_index(1)` (a copy of the words and the index) | %.3f | %.1f |"
          % (index_build, sys.getsizeof(ix) / mib))
    print("| `with_index(2)` | %.3f | %.1f |" % (index2_build, sys.getsizeof(ix2) / mib))


def lengths(names_path, keys_path, rounds):
    keys = lines(keys_path)
    wl = wordmatch.WordList.from_file(names_path)
    order_build = first_order(wl, keys[0], k=5)
    through = searches(wl, keys, rounds, k=5)
    scanned = scan_in_child(names_path, keys_path, rounds, {"k": 5})
    print("| `wl.nearest(key, 5)`, %s names | keys | scan (s a key) | length order (s a key) "
          "| share of the scan |" % "{:,}".format(len(wl)))
    print("|---|---:|---:|---:|---:|")
    for n in sorted(through):
        order_s, found = through[n]
        scan_s, want = scanned[n]
        assert found == want, "the length order's answers are not the scan's at %d" % n
        print("| keys of %d characters | %d | %.5f | %.5f | %.3f |"
              % (n, len([k for k in keys if len(k) == n]), scan_s, order_s, order_s / scan_s))
    print("| the length order's build, by the search that builds it (less a search) | | | %.3f | |"
          % order_build)


def dask_pairs(words_path, workers, shards):
    import distributed

    from wordmatch.dask import pairs

    words = lines(words_path)
    wl = wordmatch.WordList(words)
    index_s, ix = best(1, lambda: wl.with_index(1))
    one_s, want = best(1, lambda: ix.pairs(limit=1, workers=workers, arrays=True))
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        cluster_s, found = best(1, lambda: pairs(wl, limit=1, shards=shards, client=client,
                                                 arrays=True))
    assert found == want, "the cluster's pairs are not one process's"
    print("| %s words, `limit=1`, %s pairs | seconds | ratio |"
          % ("{:,}".format(len(words)), "{:,}".format(len(want[0]))))
    print("|---|---:|---:|")
    print("| `with_index(1)` in one process | %.2f | |" % index_s)
    print("| its `pairs(limit=1, workers=%d, arrays=True)` | %.2f | |" % (workers, one_s))
    print("| one process, both | %.2f | 1.000 |" % (index_s + one_s))
    print("| `wordmatch.dask.pairs(..., shards=%d, arrays=True)`, %d workers of one thread "
          "| %.2f | %.3f |" % (shards, workers, cluster_s, cluster_s / (index_s + one_s)))


def edit(rng, word, letters):
    w = list(word)
    op = rng.randrange(3) if w else 1
    at = rng.randrange(len(w) + (op == 1))
    if op == 0:
        w[at] = rng.choice(letters)
    elif op == 1:
        w.insert(at, rng.choice(letters))
    else:
        del w[at]
    return "".join(w)


def names(unicode_data, count, seed):
    rng = random.Random(seed)
    with open(unicode_data, encoding="utf-8") as f:
        all_names = [line.split(";")[1] for line in f if not line.split(";")[1].startswith("<")]
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ -"
    out = sys.stdout
    for _ in range(count):
        name = rng.choice(all_names)
        for _ in range(rng.randint(1, 3)):
            name = edit(rng, name, letters)
        out.write(name + "\n")


def keys(words_path, lengths_given, count, seed):
    rng = random.Random(seed)
    words = lines(words_path)
    for n in (int(x) for x in lengths_given.split(",")):
        pool = [w for w in words if len(w) == n]
        letters = sorted(set("".join(pool[:1000])))
        for w in rng.sample(pool, min(count, len(pool))):
            at = rng.randrange(n)
            print(w[:at] + rng.choice(letters) + w[at + 1:])


if __name__ == "__main__":
    mode, *args = sys.argv[1:]
    if mode == "--limit-one":
        limit_one(args[0], args[1], int(args[2]))
    elif mode == "--lengths":
        lengths(args[0], args[1], int(args[2]))
    elif mode == "--dask-pairs":
        dask_pairs(args[0], int(args[1]), int(args[2]))
    elif mode == "--names":
        names(args[0], int(args[1]), int(args[2]))
    elif mode == "--keys":
        keys(args[0], args[1], int(args[2]), int(args[3]))
    else:
        sys.exit(__doc__)
