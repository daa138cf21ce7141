#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python module against a python-Levenshtein loop with the same length
test, and difflib where it fits, in one process, over one word list.

  python_cost.py WORDS KEYS ROUNDS [NAMES LONG_KEYS]   prints a markdown table
  python_cost.py --str-bytes WORDS KEY ROUNDS         prints rows of one
  python_cost.py --distance TEXT LENGTH ROUNDS        prints a table
  python_cost.py --from-file WORDS ROUNDS             prints a table

With NAMES and LONG_KEYS, also LONG_KEYS (keys of more than 40 characters)
over NAMES, whole, against the loop on whole strings. With --str-bytes, KEY
over WORDS as str against the same over their UTF-8 as bytes, and over
bytes of one byte a character (bench/one_byte.py's recoding), the median of
ROUNDS rounds. With
--distance, wordmatch.distance against Levenshtein.distance, and edlib's
(python3-edlib) beside them, on two pairs of str of LENGTH characters: the
first LENGTH of the file TEXT against itself with one edit in 20, and two
random strings of a-z; the median of ROUNDS rounds, the three in turn in each.
With --from-file, WordList.from_file(WORDS) against WordList(open(WORDS).read().split()),
the median of ROUNDS rounds, the two in turn; the goal is a quarter of its time
or less.

The module comes from PYTHONPATH (bench/run.sh: build/release/python).
"""
import difflib
import random
import statistics
import sys
import time

import Levenshtein

import wordmatch
from one_byte import recoding


def loop(key, words, k=10, cut=40):
    """The search as a script does it: the length test, then the distance,
    on the first cut characters, or whole strings with cut None."""
    key = key[:cut]
    n = len(key)
    t = (n + 2) // 4 + 1
    hits = []
    for i, w in enumerate(words):
        w = w[:cut]
        if abs(n - len(w)) <= t:
            d = Levenshtein.distance(key, w)
            if d <= t:
                hits.append((d, i))
    hits.sort()
    return [(words[i], d, i) for d, i in hits[:k]]


def best(rounds, f):
    """The least seconds of rounds calls of f."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def lines(path):
    return [w for w in open(path, encoding="utf-8").read().split("\n") if w]


def long_keys(names_path, keys_path, rounds):
    """The module against the loop on whole strings, each a mean a key."""
    names = lines(names_path)
    keys = lines(keys_path)
    wl = wordmatch.WordList(names)
    assert [wl.nearest(k) for k in keys[:5]] == [loop(k, names, cut=None) for k in keys[:5]]
    module = best(rounds, lambda: [wl.nearest(k) for k in keys]) / len(keys)
    few = keys[: max(1, len(keys) // 20)]
    script = best(1, lambda: [loop(k, names, cut=None) for k in few]) / len(few)
    print("| `wl.nearest(key)`, %d keys of more than 40 characters over %d names, a key | %.5f | %.4f |"
          % (len(keys), len(names), module, module / script))
    print("| the python-Levenshtein loop on whole strings, a key | %.4f | 1.000 |" % script)


def main(words_path, keys_path, rounds):
    words = [w for w in open(words_path, encoding="utf-8").read().split("\n") if w]
    keys = [k for k in open(keys_path, encoding="utf-8").read().split("\n") if k]
    wl = wordmatch.WordList(words)
    assert wl.nearest("recieve") == loop("recieve", words)
    assert wl.nearest_many(keys[:3]) == [loop(k, words) for k in keys[:3]]
    build = best(rounds, lambda: wordmatch.WordList(words))
    one = best(rounds, lambda: wl.nearest("recieve"))
    one_off = best(rounds, lambda: wordmatch.nearest("recieve", words))
    one_loop = best(max(1, rounds // 5), lambda: loop("recieve", words))
    close = best(1, lambda: difflib.get_close_matches("recieve", words, 10))
    many = best(rounds, lambda: wl.nearest_many(keys))
    many_one = best(max(1, rounds // 5), lambda: wl.nearest_many(keys, workers=1))
    many_loop = one_loop * len(keys)  # a loop a key: the key above's time, times the keys
    print("| run | seconds | share of the python-Levenshtein loop |")
    print("|---|---:|---:|")
    print("| `WordList(words)`, %d str | %.4f | |" % (len(words), build))
    print("| `wl.nearest(\"recieve\")` | %.5f | %.4f |" % (one, one / one_loop))
    print("| `wordmatch.nearest(\"recieve\", words)` (one-off) | %.4f | %.3f |" % (one_off, one_off / one_loop))
    print("| the python-Levenshtein loop, `recieve` | %.4f | 1.000 |" % one_loop)
    print("| `difflib.get_close_matches(\"recieve\", words, 10)` | %.4f | %.2f |" % (close, close / one_loop))
    print("| `wl.nearest_many` of %d typo keys, all CPUs | %.4f | %.4f |" % (len(keys), many, many / many_loop))
    print("| the same, `workers=1` | %.4f | %.4f |" % (many_one, many_one / many_loop))
    print("| the loop for each of the %d keys (the one key's time, times %d) | %.2f | 1.000 |" % (len(keys), len(keys), many_loop))


def str_bytes(words_path, key, rounds):
    """A search in characters against one in bytes: the median of rounds
    each, the three in turn in each round, so that a change of the
    machine's load falls on all of them."""
    words = lines(words_path)
    utf8 = key.encode()
    table = recoding(set(key).union(*words))
    one_byte = bytes(table[c] for c in key)
    in_str = wordmatch.WordList(words)
    in_utf8 = wordmatch.WordList([w.encode() for w in words])
    in_one_byte = wordmatch.WordList([bytes(table[c] for c in w) for w in words])
    found = in_str.nearest(key)
    assert [(d, i) for _, d, i in found] == [(d, i) for _, d, i in in_one_byte.nearest(one_byte)]
    assert found and in_utf8.nearest(utf8)
    searches = [lambda: in_str.nearest(key), lambda: in_utf8.nearest(utf8),
                lambda: in_one_byte.nearest(one_byte)]
    times = [[], [], []]
    for _ in range(rounds):
        for search, spent in zip(searches, times):
            start = time.perf_counter()
            search()
            spent.append(time.perf_counter() - start)
    chars, utf8_bytes, one_bytes = (statistics.median(t) for t in times)
    print("| run (median of %d rounds) | seconds | ratio of str to it |" % rounds)
    print("|---|---:|---:|")
    print("| `WordList(words).nearest(%r)`, %d str | %.5f | 1.000 |" % (key, len(words), chars))
    print("| the same over their UTF-8, `nearest(%r.encode())` (%d bytes) | %.5f | %.3f |"
          % (key, len(utf8), utf8_bytes, chars / utf8_bytes))
    print("| the same over bytes of one byte a character (%d bytes) | %.5f | %.3f |"
          % (len(one_byte), one_bytes, chars / one_bytes))


def distance_pairs(text_path, length):
    """A near pair and a far pair of str of length characters each."""
    rng = random.Random(length)
    letters = "abcdefghijklmnopqrstuvwxyz"
    a = open(text_path, encoding="utf-8").read()[:length]
    b = list(a)
    for _ in range(length // 20):
        at = rng.randrange(len(b))
        edit = rng.randrange(3)
        if edit == 0:
            b[at] = rng.choice(letters)
        elif edit == 1:
            b.insert(at, rng.choice(letters))
        else:
            del b[at]
    far = ["".join(rng.choice(letters) for _ in range(length)) for _ in range(2)]
    return [("near", a, "".join(b)), ("far", far[0], far[1])]


def distances(text_path, length, rounds):
    """wordmatch.distance beside Levenshtein.distance and edlib, medians of rounds."""
    import edlib  # python3-edlib, for this table alone
    peers = [
        lambda a, b: wordmatch.distance(a, b),
        Levenshtein.distance,
        lambda a, b: edlib.align(a, b, task="distance")["editDistance"],
    ]
    print("| pair | `wordmatch.distance` | `Levenshtein.distance` | share of it "
          "| `edlib.align(task=\"distance\")` | share of it |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, a, b in distance_pairs(text_path, length):
        found = [peer(a, b) for peer in peers]
        assert len(set(found)) == 1, (name, found)
        times = [[], [], []]
        for r in range(rounds):
            # Each peer first in turn, so that none always follows the same.
            for k in range(3):
                p = (r + k) % 3
                start = time.perf_counter()
                peers[p](a, b)
                times[p].append(time.perf_counter() - start)
        ours, lev, ed = (statistics.median(t) for t in times)
        print("| %s, %d characters, distance %d | %.3f ms | %.3f ms | %.4f | %.3f ms | %.3f |"
              % (name, length, found[0], ours * 1e3, lev * 1e3, ours / lev, ed * 1e3, ours / ed))


# The most WordList.from_file may take of what reading and splitting in
# Python and then WordList take.
FROM_FILE_GOAL = 0.25


def from_file(words_path, rounds):
    """WordList.from_file against the list read and split in Python, medians of rounds."""
    def python():
        with open(words_path, encoding="utf-8") as f:
            return wordmatch.WordList(f.read().split())

    def module():
        return wordmatch.WordList.from_file(words_path)

    assert module() == python()
    calls = [python, module]
    times = [[], []]
    for r in range(rounds):
        for k in range(2):
            p = (r + k) % 2
            start = time.perf_counter()
            calls[p]()
            times[p].append(time.perf_counter() - start)
    split, read = (statistics.median(t) for t in times)
    print("| run | seconds | share of the split in Python | goal |")
    print("|---|---:|---:|---:|")
    print("| `WordList(open(words).read().split())`, %d words | %.4f | 1.000 | |"
          % (len(module()), split))
    print("| `WordList.from_file(words)` | %.4f | %.3f | %.2f |"
          % (read, read / split, FROM_FILE_GOAL))


if __name__ == "__main__":
    if sys.argv[1] == "--from-file":
        from_file(sys.argv[2], int(sys.argv[3]))
        sys.exit()
    if sys.argv[1] == "--distance":
        distances(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        sys.exit()
    if sys.argv[1] == "--str-bytes":
        str_bytes(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        sys.exit()
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
    if len(sys.argv) > 5:
        long_keys(sys.argv[4], sys.argv[5], int(sys.argv[3]))
