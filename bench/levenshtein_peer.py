#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Helpers of the wordfind benchmarks, on Debian's python3-levenshtein.

  levenshtein_peer.py search COUNT KEYS LIST   wordfind -n COUNT -f KEYS LIST, done as a
                                               script would: every word of the list given to
                                               Levenshtein.distance, on bytes, after the same
                                               length test, ranked by distance and position
  levenshtein_peer.py search-str COUNT KEYS LIST
                                               the same on str, as wordfind in a UTF-8
                                               locale: the files read as UTF-8, a stray byte
                                               kept as one character (surrogateescape)
  levenshtein_peer.py edits WORDS COUNT SEED   COUNT words of the file WORDS, each with one
                                               random substitution, insertion or deletion
"""
import random
import sys

import Levenshtein


def lines(path):
    with open(path, "rb") as f:
        return [w.rstrip(b"\r") for w in f.read().split(b"\n") if w.rstrip(b"\r")]


def nearest(count, keys, words):
    """Yields (key, word, distance) for each key's nearest words, as a script would."""
    clamped = [(min(len(w), 40), w[:40]) for w in words]
    for key in keys:
        k = key[:40]
        n = len(k)
        t = (n + 2) // 4 + 1
        hits = []
        for i, (m, w) in enumerate(clamped):
            if abs(n - m) <= t:
                d = Levenshtein.distance(k, w)
                if d <= t:
                    hits.append((d, i))
        hits.sort()
        for d, i in hits[:count]:
            yield key, words[i], d


def search(count, keys_path, list_path):
    out = sys.stdout.buffer
    for key, word, d in nearest(count, lines(keys_path), lines(list_path)):
        out.write(b"%s\t%s\t%d\n" % (key, word, d))


def search_str(count, keys_path, list_path):
    def text(path):
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            return [w.rstrip("\r") for w in f.read().split("\n") if w.rstrip("\r")]

    out = sys.stdout.buffer
    for key, word, d in nearest(count, text(keys_path), text(list_path)):
        out.write(("%s\t%s\t%d\n" % (key, word, d)).encode("utf-8", errors="surrogateescape"))


def edits(words_path, count, seed):
    # Edits of whole characters, so that a list of UTF-8 text stays UTF-8.
    words = [w.decode("utf-8") for w in lines(words_path)]
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    out = sys.stdout.buffer
    batch = []
    for _ in range(count):
        w = rng.choice(words)
        at = rng.randrange(len(w))
        edit = rng.randrange(3)
        if edit == 0:
            w = w[:at] + rng.choice(letters) + w[at + 1:]
        elif edit == 1:
            w = w[:at] + rng.choice(letters) + w[at:]
        elif len(w) > 1:
            w = w[:at] + w[at + 1:]
        batch.append(w.encode("utf-8"))
        if len(batch) == 100000:
            out.write(b"\n".join(batch) + b"\n")
            batch.clear()
    if batch:
        out.write(b"\n".join(batch) + b"\n")


if __name__ == "__main__":
    if sys.argv[1] == "search":
        search(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "search-str":
        search_str(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    else:
        edits(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
