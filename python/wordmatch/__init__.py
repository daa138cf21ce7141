# SPDX-License-Identifier: MIT
"""The nearest words to a key in a list of words, by Levenshtein distance.

A str is measured in characters, bytes in bytes; a str read with
errors="surrogateescape" keeps each stray byte as one character of its own.
Words are compared on their first 40 characters (or bytes).

    >>> import wordmatch
    >>> wl = wordmatch.WordList(["HANDLE", "CANDLE", "CANDY"])
    >>> wl.nearest("CANDLE", 2)
    [('CANDLE', 0, 1), ('HANDLE', 1, 0)]
"""
from ._wordmatch import MAX_WORD_LEN, WordList, __version__, distance, threshold

__all__ = ["MAX_WORD_LEN", "WordList", "__version__", "distance", "nearest", "threshold"]


def nearest(key, words, k=10, *, limit=None, ignore_case=False):
    """The words of words nearest key, as (word, distance, index): WordList(words).nearest."""
    return WordList(words).nearest(key, k, limit=limit, ignore_case=ignore_case)
