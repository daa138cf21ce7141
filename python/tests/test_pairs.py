# SPDX-License-Identifier: MIT
"""WordList.pairs against every pair measured by python-Levenshtein (or, with
transpositions, an optimal string alignment distance written here), on lists
of near words and repeats, of str and of bytes; the same at any workers, as
arrays too, and Ctrl-C heard."""
import array
import os
import random
import signal

import Levenshtein
import pytest

import wordmatch
from process_threads import seconds_to_interrupt, threads, threads_since, ticks_while


def osa_distance(a, b):
    """The optimal string alignment distance over the whole table: Levenshtein's,
    and the swap of two adjacent units, no unit edited twice."""
    before, row = None, list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        here = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            here[j] = min(row[j] + 1, here[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                here[j] = min(here[j], before[j - 2] + 1)
        before, row = row, here
    return row[len(b)]


def units(word, ignore_case, max_length):
    """The units a search compares: folded (a str by casefold, which maps one to
    one on these alphabets; bytes A-Z alone) and cut to max_length."""
    if ignore_case:
        word = word.casefold() if isinstance(word, str) else word.lower()
    return word if max_length is None else word[:max_length]


def threshold(word):
    return min((len(word) + 2) // 4 + 1, 32767)


def model_pairs(words, limit=None, ignore_case=False, max_length=None, transpositions=False):
    """Every i < j within the pair's limit, by i, then distance, then j."""
    cut = [units(w, ignore_case, max_length) for w in words]
    if transpositions:
        measure = osa_distance
    else:
        measure = Levenshtein.distance
    found = []
    for i, a in enumerate(cut):
        row = []
        for j in range(i + 1, len(cut)):
            b = cut[j]
            most = max(threshold(a), threshold(b)) if limit is None else limit
            if abs(len(a) - len(b)) <= most:
                d = measure(a, b)
                if d <= most:
                    row.append((d, j))
        found.extend((i, j, d) for d, j in sorted(row))
    return found


def near_words(rng, alphabet, count, most=9):
    """Random words, a third of them edits of an earlier one, some repeated."""
    words = []
    for _ in range(count):
        pick = rng.random()
        if words and pick < 0.1:
            words.append(rng.choice(words))
        elif words and pick < 0.4:
            w = list(rng.choice(words))
            for _ in range(rng.randint(1, 2)):
                op = rng.choice("idst")
                i = rng.randint(0, len(w))
                if op == "i" or not w:
                    w.insert(i, rng.choice(alphabet))
                elif op == "t" and len(w) >= 2:
                    i = min(i, len(w) - 2)
                    w[i], w[i + 1] = w[i + 1], w[i]
                elif i < len(w):
                    if op == "d":
                        del w[i]
                    else:
                        w[i] = rng.choice(alphabet)
            words.append("".join(w))
        else:
            words.append("".join(rng.choice(alphabet) for _ in range(rng.randint(0, most))))
    return words


ALPHABETS = ["abcdefghij", "aeéèAÉbcdx", "αβγΣσςδεζη", "😀😁abcdefg", "ab\udc80\udcffcdefgh"]


def as_kind(words, kind):
    if kind == "bytes":
        return [w.encode("utf-8", "surrogateescape") for w in words]
    return words


@pytest.mark.parametrize("kind", ["str", "bytes"])
@pytest.mark.parametrize("alphabet", ALPHABETS)
@pytest.mark.parametrize("limit", [None, 0, 1, 2, 3])
def test_pairs_are_the_models(kind, alphabet, limit):
    rng = random.Random(repr((kind, alphabet, limit)))
    words = as_kind(near_words(rng, alphabet, 90), kind)
    wl = wordmatch.WordList(words)
    for options in ({}, {"ignore_case": True}, {"transpositions": True},
                    {"ignore_case": True, "transpositions": True}, {"max_length": 4}):
        assert wl.pairs(limit=limit, **options) == model_pairs(words, limit, **options), options


@pytest.mark.parametrize("kind, options", [("str", {}), ("bytes", {"limit": 1}),
                                           ("str", {"transpositions": True}),
                                           ("bytes", {"ignore_case": True, "limit": 2})])
def test_a_list_of_many_blocks_in_pieces(kind, options):
    # Past a few of the library's blocks of 1024 first positions, so that the
    # list is cut in pieces for the threads and their pairs are merged.
    rng = random.Random(5)
    words = as_kind(near_words(rng, "abcdefghijklmnopqrstuvwxyzABCDEFGH", 2100, 11), kind)
    wl = wordmatch.WordList(words)
    found = wl.pairs(workers=1, **options)
    if "limit" in options or not options:
        assert found == model_pairs(words, **options)
    else:
        assert found == sorted(found, key=lambda p: (p[0], p[2], p[1]))
    for workers in (2, 7, 0):
        assert wl.pairs(workers=workers, **options) == found, workers
    i, j, d = wl.pairs(workers=7, arrays=True, **options)
    assert (i.typecode, j.typecode, d.typecode) == ("q", "q", "h")
    assert list(zip(i, j, d)) == found


def test_the_readme_example():
    wl = wordmatch.WordList(["recieve", "receive", "relieve", "cat", "cart"])
    assert wl.pairs() == [(0, 2, 1), (0, 1, 2), (1, 2, 3), (3, 4, 1)]
    assert wl.pairs(transpositions=True) == [(0, 1, 1), (0, 2, 1), (1, 2, 2), (3, 4, 1)]
    assert wl.pairs(limit=1, arrays=True) == (array.array("q", [0, 3]), array.array("q", [2, 4]),
                                              array.array("h", [1, 1]))


def test_small_lists():
    assert wordmatch.WordList([]).pairs() == []
    assert wordmatch.WordList([]).pairs(arrays=True) == (array.array("q"), array.array("q"),
                                                         array.array("h"))
    assert wordmatch.WordList(["a"]).pairs() == []
    assert wordmatch.WordList([b"ab", b"ab"]).pairs(limit=0) == [(0, 1, 0)]
    assert wordmatch.WordList(["", ""]).pairs(limit=0, workers=7) == [(0, 1, 0)]


@pytest.mark.parametrize("arguments, error", [
    ({"limit": -1}, ValueError),
    ({"limit": 32768}, ValueError),
    ({"limit": 2 ** 80}, ValueError),
    ({"limit": 1.0}, TypeError),
    ({"limit": True}, TypeError),
    ({"limit": "1"}, TypeError),
    ({"workers": -1}, ValueError),
    ({"workers": None}, TypeError),
    ({"max_length": 0}, ValueError),
    ({"transpositions": 1}, TypeError),
    ({"arrays": 1}, TypeError),
])
def test_arguments_are_checked_as_nearest_checks_them(arguments, error):
    wl = wordmatch.WordList(["ab", "abc"])
    with pytest.raises(error):
        wl.pairs(**arguments)
    if "limit" in arguments:
        with pytest.raises(error) as raised:
            wl.nearest("ab", limit=arguments["limit"])
        with pytest.raises(error) as again:
            wl.pairs(limit=arguments["limit"])
        assert str(raised.value) == str(again.value)


def test_limit_is_keyword_only():
    with pytest.raises(TypeError):
        wordmatch.WordList(["ab", "abc"]).pairs(1)


@pytest.fixture(scope="module")
def big_list():
    rng = random.Random(11)
    return wordmatch.WordList(["".join(rng.choices("abcdefghijklmnopqrstuvwxyz",
                                                   k=rng.randint(5, 12)))
                               for _ in range(300000)])


@pytest.mark.skipif(not hasattr(signal, "SIGINT") or not hasattr(os, "kill"),
                    reason="needs SIGINT sent by os.kill")
@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_pairs_at_once(big_list, workers):
    # Many seconds of work here, stopped 0.3 s in, and answered at once.
    before = threads()
    assert seconds_to_interrupt(lambda: big_list.pairs(limit=1, workers=workers), 0.3) < 1.5
    assert not threads_since(before)


def test_many_pieces_at_any_workers(big_list):
    wl = big_list[:12000]
    found = wl.pairs(limit=1, workers=1)
    assert found and found == sorted(found, key=lambda p: (p[0], p[2], p[1]))
    for workers in (2, 7):
        assert wl.pairs(limit=1, workers=workers) == found, workers


def test_the_gil_is_released_while_pairing(big_list):
    words = big_list[:20000]
    assert ticks_while(lambda: words.pairs(limit=1, workers=1)) > 3
