# SPDX-License-Identifier: MIT
"""The nearest words to a key in a list of words, by Levenshtein distance.

A str is measured in characters, bytes in bytes. Words, and the key, are
compared whole, of any length; max_length=N compares their first N characters
(or bytes) alone, lengths and thresholds included, and max_length=40
(MAX_WORD_LEN) gives what wordmatch 1.4 gave.

transpositions=True, on distance and on every search, measures by the optimal
string alignment distance in place of Levenshtein's: the swap of two adjacent
characters (or bytes) is one edit too, beside an insertion, a deletion and a
substitution, and no unit is edited twice ("ca" to "abc" is 3, as without).
Lengths, limits and thresholds are as they are. distance(a, b, limit=L) gives
the distance when it is at most L, else L + 1, and for long strings costs far
less than the whole distance.

A str is held as the bytes it stands for, its UTF-8 with each U+DC80..U+DCFF
(a stray byte read with errors="surrogateescape") as that byte, and comes
back as those bytes decode with surrogateescape. Text read that way keeps
each stray byte as one character of its own and comes back as it was read;
but stray bytes that spell a character together, as "\\udcc3\\udca9" spells
"é", are that character, in lengths and distances too. Bytes may be bytes,
bytearray, memoryview or any other buffer of single bytes, read in order
whatever its strides.

A slice of a WordList is a WordList of those words alone; two lists are
equal when they hold the same words in the same order, of the same kind, and
equal lists hash equal. WordList.from_file(path) reads one word a line, as
wordfind reads lines, with no Python list of the words on the way.
wordmatch.dask (with python3-distributed) runs nearest_many and pairs on a
Dask cluster.

Every list keeps the order of its words by length, built by the search
after its first 8 (which scan), through which a search reads only the words
whose length can be within its limit, where those are at most a third of
them. wl.with_index(limit) gives an equal list that also holds the strings
left by deleting up to limit units (0 to MAX_INDEX_BOUND, 2) of each word:
searches within that limit, and pairs(limit=...), go through it, with the
same answers, far sooner over a large list. Pickled, such a list keeps the
index's options and builds it again when loaded. With the environment's
WORDMATCH_INDEX=off, lists keep neither and every search scans.

similarity(a, b) is 1 - distance(a, b) / max(len(a), len(b)), 1.0 for two
empty strings; min_similarity=s on a search, in place of limit, takes the
words whose similarity to the key is s or more, their distance at most
floor((1 - s) * max(n, m)) reckoned exactly, s read as the decimal of its
repr: at 0.8, one edit in 5 units, though (1 - 0.8) * 5 is 0.9999999999999998
in floats.

    >>> import wordmatch
    >>> wl = wordmatch.WordList(["HANDLE", "CANDLE", "CANDY"])
    >>> wl.nearest("CANDLE", 2)
    [('CANDLE', 0, 1), ('HANDLE', 1, 0)]
    >>> wl[1:].nearest("CANDLE", 2)
    [('CANDLE', 0, 0), ('CANDY', 2, 1)]
    >>> wordmatch.distance("x" * 40 + "abc", "x" * 40 + "xyz")
    3
    >>> wordmatch.distance("x" * 40 + "abc", "x" * 40 + "xyz", max_length=40)
    0
    >>> wordmatch.distance("recieve", "receive"), wordmatch.distance(
    ...     "recieve", "receive", transpositions=True)
    (2, 1)
    >>> wordmatch.WordList(["receive", "relieve"]).nearest("recieve", transpositions=True)
    [('receive', 1, 0), ('relieve', 1, 1)]
    >>> wordmatch.distance("ab" * 50000, "ba" * 50000, limit=10)
    2
    >>> wordmatch.distance("a" * 100000, "b" * 100000, limit=10)
    11
    >>> wordmatch.similarity("CANDLE", "HANDLE"), wordmatch.similarity("", "")
    (0.8333333333333334, 1.0)
    >>> wordmatch.WordList(["HANDEL", "CANDY", "HAND"]).nearest("HANDY", None, min_similarity=0.8)
    [('CANDY', 1, 1), ('HAND', 1, 2)]
    >>> wordmatch.WordList(["b", "a"]) == wordmatch.WordList(["b", "a"])
    True
    >>> wordmatch.WordList(["HANDLE", "CANDLE", "CANDY", "HANDY"])
    WordList(4, ['HANDLE', 'CANDLE', 'CANDY', ...])
"""
from ._wordmatch import (MAX_INDEX_BOUND, MAX_WORD_LEN, WordList, __version__, distance,
                         similarity, threshold)

__all__ = ["MAX_INDEX_BOUND", "MAX_WORD_LEN", "WordList", "__version__", "distance", "nearest",
           "similarity", "threshold"]


def nearest(key, words, k=10, *, limit=None, ignore_case=False, max_length=None,
            transpositions=False, min_similarity=None):
    """The words of words nearest key, as (word, distance, index): WordList(words).nearest."""
    return WordList(words).nearest(key, k, limit=limit, ignore_case=ignore_case,
                                   max_length=max_length, transpositions=transpositions,
                                   min_similarity=min_similarity)


def _list_from_state(state):
    """The WordList of a state that WordList.__getstate__ gave: what its pickles call."""
    words = WordList.__new__(WordList)
    words.__setstate__(state)
    return words
