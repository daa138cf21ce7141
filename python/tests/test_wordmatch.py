# SPDX-License-Identifier: MIT
"""wordmatch against python-Levenshtein, a full-table distance and a
sort-based model, on whole words and on words cut to max_length, with and
without transpositions, its errors, pickling, buffers, and the GIL released
while it searches, Ctrl-C heard."""
import array
import doctest
import os
import pickle
import random
import signal
import subprocess
import sys
import time

import Levenshtein
import pytest

import wordmatch
from process_threads import seconds_to_interrupt, threads, threads_since, ticks_while

ALPHABETS = ["abc", "aeéèAÉ", "абвгАБ", "αβγΣσς", "😀😁a", "ab\udc80\udcff"]


def fold(word, ignore_case):
    """As the library folds, where the alphabet's casefold maps one to one; bytes A-Z alone."""
    if not ignore_case:
        return word
    return word.casefold() if isinstance(word, str) else word.lower()


def model_distance(a, b, transpositions=False):
    """The distance from its definition, over the whole table: row i, column j
    is the distance of a[:i] and b[:j], the least of a's last unit deleted,
    b's last inserted, or the one put for the other (free when they are
    equal), each after the best of what comes before; with transpositions,
    also a's last two units swapped when they are b's last two the other way
    round, after the best for what comes before both (so that no unit is
    edited twice)."""
    before = None  # row i - 2
    row = list(range(len(b) + 1))  # row i - 1
    for i in range(1, len(a) + 1):
        x = a[i - 1]
        new = [i]
        for j in range(1, len(b) + 1):
            y = b[j - 1]
            d = min(row[j] + 1, new[j - 1] + 1, row[j - 1] + (x != y))
            if transpositions and i > 1 and j > 1 and x == b[j - 2] and a[i - 2] == y:
                d = min(d, before[j - 2] + 1)
            new.append(d)
        before, row = row, new
    return row[-1]


def model(key, words, k, limit=None, ignore_case=False, max_length=None, transpositions=False):
    kk = fold(key, ignore_case)[:max_length]
    n = len(kk)
    t = min((n + 2) // 4 + 1, 32767) if limit is None else limit
    hits = []
    for i, w in enumerate(words):
        ww = fold(w, ignore_case)[:max_length]
        if abs(n - len(ww)) <= t:
            d = (model_distance(kk, ww, True) if transpositions
                 else Levenshtein.distance(kk, ww))
            if d <= t:
                hits.append((d, i))
    hits.sort()
    if k is not None:
        hits = hits[:k]
    return [(words[i], d, i) for d, i in hits]


def unit(rng, alphabet):
    """A random unit of a str or bytes alphabet, of its type."""
    i = rng.randrange(len(alphabet))
    return alphabet[i:i + 1]


def random_word(rng, alphabet, n):
    return alphabet[:0].join(unit(rng, alphabet) for _ in range(n))


def random_words(rng, alphabet, count, most=8):
    return [random_word(rng, alphabet, rng.randint(0, most)) for _ in range(count)]


def edited(rng, word, alphabet, edits, ops="ids"):
    """word after that many random edits of ops: insertions (i), deletions
    (d), substitutions (s) and swaps of two adjacent units (t)."""
    units = [word[i:i + 1] for i in range(len(word))]
    for _ in range(edits):
        i = rng.randint(0, len(units))
        # At the end only an insertion, before the last unit no swap.
        op = rng.choice(ops if i < len(units) - 1 else
                        ops.replace("t", "") if i < len(units) else "i")
        if op == "i":
            units.insert(i, unit(rng, alphabet))
        elif op == "d":
            del units[i]
        elif op == "s":
            units[i] = unit(rng, alphabet)
        else:
            units[i], units[i + 1] = units[i + 1], units[i]
    return word[:0].join(units)


# (alphabet, ignore_case): every reading the model can do.
READINGS = [
    pytest.param("abcé😀\udc80", False, id="str"),
    pytest.param("aAbBéÉσΣςжЖ", True, id="str-ignore-case"),
    pytest.param(b"ab\x00\xff", False, id="bytes"),
    pytest.param(b"aAbBZz\xe9\xc9", True, id="bytes-ignore-case"),
]


def test_module_constants():
    assert wordmatch.MAX_WORD_LEN == 40
    assert isinstance(wordmatch.__version__, str) and wordmatch.__version__.count(".") == 2
    ns = [0, 1, 2, 5, 6, 38, 40, 41, 131059, 131060, 2**63, 10**30]
    assert [wordmatch.threshold(n) for n in ns] == [(n + 2) // 4 + 1 for n in ns]
    assert [wordmatch.threshold(n) for n in (0, 1, 2, 5, 6, 38, 41)] == [1, 1, 2, 2, 3, 11, 11]
    with pytest.raises(ValueError):
        wordmatch.threshold(-1)


def test_the_threshold_of_the_longest_keys_is_capped():
    # The threshold reaches 32767 at 131062 units; past it, a key still has
    # that many edits, not a limit that wrapped.
    assert wordmatch.threshold(131061) == 32766 and wordmatch.threshold(131062) == 32767
    def found(hits):
        return [(len(w), d, i) for w, d, i in hits]

    for n in (131062, 131066, 131067, 140000):
        k = "a" * n
        assert found(wordmatch.WordList([k, k[5:]]).nearest(k, None)) == [(n, 0, 0), (n - 5, 5, 1)]
        assert [found(hits) for hits in wordmatch.WordList([k.encode()]).nearest_many(
            [k.encode()], None)] == [[(n, 0, 0)]]


def test_the_module_docstring_is_right():
    assert doctest.testmod(wordmatch).failed == 0


@pytest.mark.parametrize("alphabet", ALPHABETS)
def test_nearest_agrees_with_model(alphabet):
    rng = random.Random(repr(alphabet))
    for _ in range(40):
        words = random_words(rng, alphabet, rng.randint(0, 300), rng.choice([5, 45]))
        wl = wordmatch.WordList(words)
        key = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 9)))
        k = rng.choice([1, 3, 10, None, 2000])
        limit = rng.choice([None, 0, 2, 5])
        assert wl.nearest(key, k, limit=limit) == model(key, words, k, limit)
        assert wordmatch.nearest(key, words, k, limit=limit) == model(key, words, k, limit)


def test_bytes_agree_with_model():
    rng = random.Random(19)
    for _ in range(40):
        words = [bytes(rng.choice(b"ab\x00\xc3\xa9\xff") for _ in range(rng.randint(0, 9)))
                 for _ in range(rng.randint(0, 300))]
        key = bytes(rng.choice(b"ab\xc3\xa9") for _ in range(rng.randint(0, 9)))
        k = rng.choice([1, 10, None])
        assert wordmatch.WordList(words).nearest(key, k) == model(key, words, k)


@pytest.mark.parametrize("alphabet, ignore_case", READINGS)
def test_long_words_agree_with_model(alphabet, ignore_case):
    # Words a few edits from the key, so that there are hits at every length,
    # with others at random; compared whole and cut to max_length.
    rng = random.Random(repr(("nearest", alphabet)))
    for trial in range(30):
        n = rng.randint(0, 300) if trial % 10 else rng.randint(1000, 3000)
        key = random_word(rng, alphabet, n)
        near = [edited(rng, key, alphabet, rng.randint(0, 2 * ((n + 2) // 4 + 1)))
                for _ in range(rng.randint(1, 40 if n <= 300 else 6))]
        words = near + random_words(rng, alphabet, 20, 300)
        rng.shuffle(words)
        wl = wordmatch.WordList(words)
        k = rng.choice([1, 3, None, 2000])
        limit = rng.choice([None, None, 0, 3, 41, 100, 1000, 32767])
        max_length = rng.choice([None, None, 40, rng.randint(1, 400)])
        expected = model(key, words, k, limit, ignore_case, max_length)
        assert wl.nearest(key, k, limit=limit, ignore_case=ignore_case,
                          max_length=max_length) == expected
        if max_length is None:
            assert wl.nearest(key, k, limit=limit, ignore_case=ignore_case) == expected


@pytest.mark.parametrize("alphabet, ignore_case", [READINGS[1], READINGS[2]])
def test_long_words_in_many_parts_agree_with_model(alphabet, ignore_case):
    # Words of thousands of units at a wide band: a few words a part of the
    # list, each part looked at for signals between; cut to max_length, many
    # words a part again. Of many keys, one word costs more than a part, and
    # goes key by key.
    rng = random.Random(repr(("parts", alphabet)))
    key = random_word(rng, alphabet, 2000)
    words = [edited(rng, key, alphabet, rng.randint(0, 800)) for _ in range(16)]
    wl = wordmatch.WordList(words)
    for k, limit, max_length in [(3, 800, None), (None, 600, None), (None, 800, 200)]:
        assert wl.nearest(key, k, limit=limit, ignore_case=ignore_case,
                          max_length=max_length) == model(key, words, k, limit, ignore_case,
                                                          max_length)
    keys = [edited(rng, key[:1100], alphabet, rng.randint(0, 200)) for _ in range(64)]
    cut = wordmatch.WordList([key[:1100], words[0][:1100]])
    expected = [cut.nearest(k, 3, limit=255, ignore_case=ignore_case) for k in keys]
    for workers in (1, 3):
        assert cut.nearest_many(keys, 3, limit=255, ignore_case=ignore_case,
                                workers=workers) == expected


def limits_around(rng, d):
    """Limits from 0 to past the distance d: each side of it, at it, at
    random, and past any size."""
    return sorted({0, max(d - 1, 0), d, d + 1, rng.randint(0, 2 * d + 2), 2**64})


@pytest.mark.parametrize("transpositions", [False, True], ids=["levenshtein", "transpositions"])
@pytest.mark.parametrize("alphabet, ignore_case", READINGS)
def test_distance_agrees_with_models_at_any_limit(alphabet, ignore_case, transpositions):
    # Pairs near (a few edits apart, swaps among them) and far (at random),
    # short and of thousands of units, whole or cut to max_length; each
    # against the full table, and without transpositions python-Levenshtein
    # too (alone for the longest, as the table would take too long); then at
    # limits around the distance, limit + 1 past it.
    rng = random.Random(repr(("distance", alphabet, transpositions)))
    sizes = [40] * 30 + [300] * 10 + [None] * (2 if transpositions else 6)
    for trial, most in enumerate(sizes):
        n = rng.randint(0, most) if most else rng.randint(1000, 2000 if transpositions else 4000)
        a = random_word(rng, alphabet, n)
        if trial % 2:
            b = edited(rng, a, alphabet, rng.randint(0, max(3, n // 20)), "idst")
        else:
            b = random_word(rng, alphabet, rng.randint(0, 400 if transpositions and not most
                                                       else n))
        max_length = rng.choice([None, None, 40, rng.randint(1, n + 5)] if most else
                                [None, rng.randint(n // 2, n + 5)])
        fa, fb = fold(a, ignore_case)[:max_length], fold(b, ignore_case)[:max_length]
        expected = model_distance(fa, fb, transpositions) if most or transpositions else None
        if not transpositions:
            expected = Levenshtein.distance(fa, fb) if expected is None else expected
            assert expected == Levenshtein.distance(fa, fb)
        options = {"ignore_case": ignore_case, "max_length": max_length,
                   "transpositions": transpositions}
        shown = (a, b, options) if n <= 40 else (len(a), len(b), options)
        assert wordmatch.distance(a, b, **options) == expected, shown
        assert wordmatch.distance(b, a, **options) == expected, shown
        for limit in limits_around(rng, expected):
            assert wordmatch.distance(a, b, limit=limit, **options) == min(expected, limit + 1), (
                limit, shown)


# (a, b, options, Levenshtein's distance, with transpositions): a swap is one
# edit, but no unit is edited twice.
SWAPS = [
    ("ab", "ba", {}, 2, 1),
    ("recieve", "receive", {}, 2, 1),
    ("abcd", "badc", {}, 3, 2),
    ("abcdef", "badcfe", {}, 4, 3),
    ("ca", "abc", {}, 3, 3),
    ("ababab", "bababa", {}, 2, 2),
    ("abc", "abc", {}, 0, 0),
    ("", "ab", {}, 2, 2),
    ("aab", "aba", {}, 2, 1),
    ("éa", "aé", {}, 2, 1),
    ("éa".encode(), "aé".encode(), {}, 2, 2),
    (b"\xff\x00", b"\x00\xff", {}, 2, 1),
    ("Ab", "ba", {}, 2, 2),
    ("Ab", "ba", {"ignore_case": True}, 2, 1),
    (b"Ab", b"BA", {"ignore_case": True}, 2, 1),
    ("abxy", "bazz", {"max_length": 2}, 2, 1),
    ("xyzab", "xyzba", {"max_length": 4}, 1, 1),
    ("ab" * 30, "ba" * 30, {}, 2, 2),
    ("ab" * 30, "ba" * 30, {"max_length": 4}, 2, 2),
    ("abcd" * 10, "bacd" * 10, {}, 20, 10),
    ("abcd" * 10, "bacd" * 10, {"max_length": 6}, 4, 2),
]


@pytest.mark.parametrize("a, b, options, levenshtein, transposed", SWAPS)
def test_a_swap_of_adjacent_units_is_one_edit_with_transpositions(a, b, options, levenshtein,
                                                                 transposed):
    cut = options.get("max_length")
    fa = fold(a, options.get("ignore_case", False))[:cut]
    fb = fold(b, options.get("ignore_case", False))[:cut]
    assert (model_distance(fa, fb), model_distance(fa, fb, True)) == (levenshtein, transposed)
    for x, y in ((a, b), (b, a)):
        assert wordmatch.distance(x, y, **options) == levenshtein
        assert wordmatch.distance(x, y, transpositions=False, **options) == levenshtein
        assert wordmatch.distance(x, y, transpositions=True, **options) == transposed
        assert [wordmatch.distance(x, y, transpositions=True, limit=limit, **options)
                for limit in range(transposed + 2)] == list(range(1, transposed + 1)) + [
                    transposed] * 2


@pytest.mark.parametrize("as_bytes", [False, True], ids=["str", "bytes"])
def test_pairs_of_100000_units_at_a_distance_known_by_construction(as_bytes):
    # k units put in place by one that the other text lacks cost one edit
    # each; k swaps of two different letters, far apart, cost one each with
    # transpositions and two without.
    rng = random.Random(35)
    text = "".join(rng.choice("abcdefghij") for _ in range(100_000))
    places = sorted(rng.sample(range(10, 99_990, 100), 500))
    marked = list(text)
    swapped = list(text)
    for at in places:
        marked[at] = "\u00e9" if not as_bytes else "#"
        swapped[at] = "x"
        swapped[at + 1] = "y"
    swapped_back = swapped.copy()
    for at in places:
        swapped_back[at], swapped_back[at + 1] = "y", "x"
    encode = (lambda t: "".join(t).encode()) if as_bytes else "".join
    a, b = encode(marked), encode(text)
    for transpositions in (False, True):
        assert wordmatch.distance(a, b, transpositions=transpositions) == 500
        assert wordmatch.distance(a, b, limit=499, transpositions=transpositions) == 500
    c, d = encode(swapped), encode(swapped_back)
    assert wordmatch.distance(c, d) == 1000
    assert wordmatch.distance(c, d, transpositions=True) == 500
    assert wordmatch.distance(c, d, limit=600, transpositions=True) == 500


@pytest.mark.parametrize("alphabet, ignore_case", READINGS)
def test_searches_with_transpositions_agree_with_model(alphabet, ignore_case):
    # Lists of words a few edits, swaps among them, from the key, and others
    # at random, short and past 40 units; the key's threshold or a limit,
    # whole or cut; nearest, the module's nearest and nearest_many, of one
    # key and of more than a group of them, against the model's ranking.
    rng = random.Random(repr(("transpositions", alphabet)))
    for trial in range(24):
        key = random_word(rng, alphabet, rng.randint(0, 12 if trial % 4 else 60))
        near = [edited(rng, key, alphabet, rng.randint(0, 4), "idstt") for _ in range(30)]
        words = near + random_words(rng, alphabet, 60 if trial else 20, rng.choice([8, 45]))
        rng.shuffle(words)
        wl = wordmatch.WordList(words)
        k = rng.choice([1, 3, 10, None, 2000])
        options = {"limit": rng.choice([None, None, 0, 1, 3, 41]), "ignore_case": ignore_case,
                   "max_length": rng.choice([None, None, 40, rng.randint(1, 12)])}

        def expected(key):
            return model(key, words, k, transpositions=True, **options)

        assert wl.nearest(key, k, transpositions=True, **options) == expected(key)
        assert wordmatch.nearest(key, words, k, transpositions=True, **options) == expected(key)
        keys = [key] + near[:70 if trial == 0 else 3]
        assert wl.nearest_many(keys, k, transpositions=True, workers=rng.choice([1, 3]),
                               **options) == [expected(key) for key in keys]


# recieve is one edit from relieve, and from receive only by a swap.
RECEIVE = ["receive", "relieve", "recipe", "deceive"]


@pytest.mark.parametrize("search", [
    pytest.param(lambda words, key, **options: wordmatch.WordList(words).nearest(key, **options),
                 id="WordList.nearest"),
    pytest.param(lambda words, key, **options: wordmatch.nearest(key, words, **options),
                 id="nearest"),
    pytest.param(lambda words, key, **options: wordmatch.WordList(words).nearest_many(
        [key, key], **options)[1], id="nearest_many"),
])
@pytest.mark.parametrize("as_bytes", [False, True], ids=["str", "bytes"])
def test_receive_comes_first_only_with_transpositions(search, as_bytes):
    words = [w.encode() for w in RECEIVE] if as_bytes else RECEIVE
    key = b"recieve" if as_bytes else "recieve"

    def found(**options):
        return [(words.index(w), d) for w, d, _ in search(words, key, **options)]

    assert found() == found(transpositions=False) == [(1, 1), (0, 2), (2, 2), (3, 3)]
    assert found(transpositions=True) == [(0, 1), (1, 1), (2, 2), (3, 2)]
    assert found(transpositions=True, limit=1) == [(0, 1), (1, 1)]
    assert found(transpositions=False, limit=1) == [(1, 1)]
    assert found(transpositions=True, k=1) == [(0, 1)]


@pytest.mark.parametrize("a, b, max_length, expected", [
    pytest.param("x" * 40 + "abc", "x" * 40 + "xyz", None, 3, id="past 40"),
    pytest.param("x" * 40 + "abc", "x" * 40 + "xyz", 40, 0, id="past 40 cut at 40"),
    pytest.param("x" * 40 + "abc", "x" * 40 + "xyz", 42, 2, id="past 40 cut at 42"),
    pytest.param("a" * 50, "b" * 50, None, 50, id="50 apart"),
    pytest.param("a" * 50, "b" * 50, 40, 40, id="50 apart cut at 40"),
    pytest.param("a" * 50, "", None, 50, id="50 to none"),
    pytest.param("é" * 45, "e" * 45, None, 45, id="characters"),
    pytest.param(b"\xc3\xa9" * 30, b"e" * 30, None, 60, id="bytes"),
    pytest.param("abc", "xyz", 2**64, 3, id="cut past size_t"),
])
def test_distance_of_words_past_40(a, b, max_length, expected):
    assert wordmatch.distance(a, b, max_length=max_length) == expected
    assert wordmatch.distance(b, a, max_length=max_length) == expected


def test_bytes_are_measured_in_bytes():
    words = ["Müller".encode(), b"Muller", bytearray(b"MULLER")]
    wl = wordmatch.WordList(words)
    assert wl.nearest(b"Muller", None) == [(b"Muller", 0, 1), ("Müller".encode(), 2, 0)]
    assert wl.nearest(memoryview(b"muller"), None, ignore_case=True)[:2] == [
        (b"Muller", 0, 1),
        (b"MULLER", 0, 2),
    ]
    assert wordmatch.distance("Müller", "Muller") == 1
    assert wordmatch.distance("Müller".encode(), b"Muller") == 2


def test_ignore_case_agrees_with_casefold_where_it_maps_one_to_one():
    rng = random.Random(7)
    alphabet = "aAbBéÉσΣςжЖ"
    for _ in range(50):
        words = random_words(rng, alphabet, 100)
        key = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 7)))
        wl = wordmatch.WordList(words)
        assert wl.nearest(key, None, ignore_case=True) == model(key, words, None, None, True)


def test_nearest_many_is_a_loop_of_nearest_at_any_workers():
    # Lists long enough that few keys cut them in parts for the workers,
    # and keys enough for more than one group.
    rng = random.Random(3)
    for size, key_count in [(20000, 7), (3000, 130)]:
        words = random_words(rng, "abcd", size)
        keys = random_words(rng, "abcd", key_count)
        wl = wordmatch.WordList(words)
        for k in (5, None):
            expected = [wl.nearest(key, k) for key in keys]
            for workers in (0, 1, 2, 7, 100):
                assert wl.nearest_many(keys, k, workers=workers) == expected


@pytest.mark.parametrize("max_length", [None, 40, 7])
def test_nearest_many_of_long_words_is_a_loop_of_nearest(max_length):
    rng = random.Random(4)
    keys = random_words(rng, "abc", 12, 120)
    words = [edited(rng, rng.choice(keys), "abc", rng.randint(0, 30)) for _ in range(300)]
    wl = wordmatch.WordList(words)
    for k, limit in [(5, None), (None, 50)]:
        expected = [wl.nearest(key, k, limit=limit, max_length=max_length) for key in keys]
        assert expected == [model(key, words, k, limit, max_length=max_length) for key in keys]
        for workers in (1, 3):
            assert wl.nearest_many(keys, k, limit=limit, max_length=max_length,
                                   workers=workers) == expected


def test_errors_name_what_is_wrong():
    wl = wordmatch.WordList(["abc", "abd"])
    with pytest.raises(TypeError, match="item 2"):
        wordmatch.WordList(["a", "b", 3])
    with pytest.raises(TypeError, match="item 1"):
        wordmatch.WordList(["a", b"b"])
    with pytest.raises(TypeError):
        wordmatch.WordList([["a"]])
    with pytest.raises(TypeError):
        wordmatch.WordList(None)
    with pytest.raises(TypeError, match="key"):
        wl.nearest(b"abc")
    with pytest.raises(TypeError):
        wl.nearest(None)
    with pytest.raises(TypeError):
        wl.nearest(3)
    with pytest.raises(ValueError, match="limit"):
        wl.nearest("abc", limit=32768)
    with pytest.raises(ValueError, match="limit"):
        wl.nearest("abc", limit=-1)
    with pytest.raises(ValueError):
        wl.nearest("abc", -1)
    with pytest.raises(ValueError):
        wordmatch.WordList(["\ud800"])  # a lone surrogate that is no stray byte
    with pytest.raises(TypeError, match="key"):
        wl.nearest_many(["abc", b"x"])

    def failing():
        yield "a"
        raise RuntimeError("part way")

    with pytest.raises(RuntimeError, match="part way"):
        wordmatch.WordList(failing())


def test_a_word_list_is_a_sequence_and_pickles():
    words = ["b", "Müller", "a\udcff", "😀"]
    wl = wordmatch.WordList(iter(words))
    assert len(wl) == 4 and list(wl) == words and wl[1] == "Müller" and wl[-1] == "😀"
    with pytest.raises(IndexError):
        wl[4]
    assert "4" in repr(wl)
    back = pickle.loads(pickle.dumps(wl))
    assert list(back) == words and back.nearest("Muller") == wl.nearest("Muller")
    with pytest.raises(AttributeError):
        wl.extra = 1
    # A slice is a list of its own: its words, their indexes from 0.
    for part in [slice(1, 3), slice(None, None, -1), slice(-3, None, 2), slice(3, 1), slice(9, 20)]:
        assert list(wl[part]) == words[part]
        assert wl[part].nearest("Muller") == wordmatch.WordList(words[part]).nearest("Muller")
    raw = wordmatch.WordList([b"\xff", b"ab"])
    assert list(pickle.loads(pickle.dumps(raw))) == [b"\xff", b"ab"]
    assert list(pickle.loads(pickle.dumps(wordmatch.WordList([])))) == []
    # A damaged state cannot point past the words.
    kind, data, ends = raw.__getstate__()
    for state in [(kind, data, [5, 3]), (kind, data, [1, 99]), (7, data, ends), (kind, data)]:
        with pytest.raises(ValueError):
            wordmatch.WordList.__new__(wordmatch.WordList).__setstate__(state)


@pytest.mark.parametrize("word, given", [
    (memoryview(b"abcdef")[::2], b"ace"),
    (memoryview(b"abcdef")[::-1], b"fedcba"),
    (memoryview(b"abcdef")[4:0:-2], b"ec"),
    (memoryview(bytearray(b"abcdef"))[1::3], b"be"),
    (memoryview(b"abc")[::-1][:0], b""),
    (memoryview(b"abcd").cast("B", (2, 2)), b"abcd"),
    (memoryview(b"ab").cast("c"), b"ab"),
    (array.array("b", b"ab"), b"ab"),
])
def test_a_buffer_gives_its_own_bytes_in_order(word, given):
    wl = wordmatch.WordList([word])
    assert wl[0] == given
    assert wl.nearest(word, 1, limit=0) == [(given, 0, 0)]
    assert wordmatch.distance(word, given) == wordmatch.distance(given, word) == 0


def test_stray_bytes_read_with_surrogateescape_are_characters():
    data = b"caf\xe9\nca\xfe\ncafe\n"
    words = data.decode("utf-8", errors="surrogateescape").split()
    wl = wordmatch.WordList(words)
    assert wl.nearest("cafe", None) == model("cafe", words, None)


def test_stray_bytes_that_spell_a_character_are_that_character():
    # A str stands for its bytes: the escapes of c3 a9 are the UTF-8 of é.
    wl = wordmatch.WordList(["\udcc3\udca9", "caf\udce9"])
    assert list(wl) == ["é", "caf\udce9"]
    assert wl.nearest("é", 1) == [("é", 0, 0)]
    assert wordmatch.distance("\udcc3\udca9", "é") == 0


@pytest.fixture(scope="module")
def big_list():
    rng = random.Random(11)
    return wordmatch.WordList(random_words(rng, "abcdefgh", 200000, 12))


# As many keys as make the search last some 40 ms or more here: the ticker
# must have time to tick while it runs, on every core (workers=0) or one.
@pytest.mark.parametrize("workers, keys", [(0, 2000), (1, 200)])
def test_the_gil_is_released_while_searching(big_list, workers, keys):
    keys = random_words(random.Random(12), "abcdefgh", keys, 12)
    assert ticks_while(lambda: big_list.nearest_many(keys, 10, workers=workers)) > 3


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_nearest_many_at_once(big_list, workers):
    # Some 10 s of work here, stopped 0.3 s in.
    keys = random_words(random.Random(13), "abcdefgh", 5000 * workers, 12)
    before = threads()
    assert seconds_to_interrupt(lambda: big_list.nearest_many(keys, 10, workers=workers), 0.3) < 3
    assert not threads_since(before)


def long_lines_search(call):
    """A search of lines of 10,000 characters, each one edit from the key, so
    that each is read in the whole of the band: call(list, key) for size
    lines."""
    rng = random.Random(14)
    key = random_word(rng, "abcdefgh", 10000)

    def make(size):
        lines = [key[:i] + "x" + key[i + 1:] for i in range(size)]
        wl = wordmatch.WordList(lines)
        return lambda: call(wl, key)
    return make


def many_long_keys(wl, key):
    keys = [key[:i] + "y" + key[i + 1:] for i in range(65)]
    return wl.nearest_many(keys, 3, limit=50, workers=2)


def long_distance(**options):
    """A distance whose time goes with the product of the lengths: n apart,
    so that the table is worked in a band as wide as the strings are long."""
    def make(size):
        n = int(1000 * size ** 0.5)
        limit = n if "limit" in options else None
        return lambda: wordmatch.distance("a" * (2 * n), "ab" * n,
                                          **dict(options, limit=limit))
    return make


# (what, make): make(size) gives a call whose work grows as size does.
LONG_CALLS = [
    pytest.param(long_distance(), id="distance"),
    pytest.param(long_distance(limit=True), id="distance-limit"),
    pytest.param(long_distance(transpositions=True), id="distance-transpositions"),
    pytest.param(long_distance(transpositions=True, limit=True),
                 id="distance-transpositions-limit"),
    pytest.param(long_lines_search(lambda wl, key: wl.nearest(key, 3, limit=500)), id="nearest"),
    pytest.param(long_lines_search(lambda wl, key: wl.nearest(key, None, limit=500)),
                 id="nearest-all"),
    pytest.param(long_lines_search(lambda wl, key: wl.nearest_many([key, key[1:]], None,
                                                                   limit=500, workers=1)),
                 id="nearest_many-one-thread"),
    pytest.param(long_lines_search(many_long_keys), id="nearest_many-two-groups-two-threads"),
]


def seconds(call):
    start = time.monotonic()
    call()
    return time.monotonic() - start


@pytest.mark.skipif(not hasattr(signal, "SIGINT") or not hasattr(os, "kill"),
                    reason="needs SIGINT sent by os.kill")
@pytest.mark.parametrize("make", LONG_CALLS)
def test_ctrl_c_stops_a_long_call_early(make):
    # A piece of the work that takes 0.1 s or more here and now; then a call
    # of 40 pieces, SIGINT sent after one piece's time, must end before 10
    # pieces' time: long before it could have finished, on a machine however
    # slow or loaded, as long as it stays so for the test.
    size = 1
    while (piece := seconds(make(size))) < 0.1:
        size *= 2
    elapsed = seconds_to_interrupt(make(40 * size), piece)
    assert elapsed < 10 * piece, "ended after %.2f s, one piece of 40 taking %.2f s" % (
        elapsed, piece)


SMALL_STACK_SEARCHES = r"""
import threading
import wordmatch

def searches():
    rng_words = ["héllo", "HELLO", "hallo", "ab" * 200, "x" * 41, "", "żółw"] * 300
    text = wordmatch.WordList(rng_words)
    raw = wordmatch.WordList([w.encode() for w in rng_words])
    for wl, key in ((text, "hello"), (raw, b"hello"), (text, "ab" * 150), (raw, b"ab" * 150)):
        for options in ({}, {"ignore_case": True}, {"max_length": 40}, {"max_length": 3}):
            for k in (1, 10, 2000, None):
                wl.nearest(key, k, **options)
            wl.nearest_many([key, key[:2]], 5, workers=1, **options)
            wl.nearest_many([key] * 70, 5, workers=2, **options)
            wl.nearest_many([key], None, workers=2, **options)
            wl.nearest(key, 10, min_similarity=0.5, **options)
            wl.nearest_many([key] * 70, 5, workers=2, min_similarity=0.7, **options)
        wordmatch.distance(key, key[1:] + key[:1])
        wordmatch.distance(key * 3, key[1:] * 3, ignore_case=True)
        wordmatch.distance(key * 3, key[1:] * 3, max_length=40)
    wordmatch.nearest("hello", rng_words)
    wl = text[::2]
    wl.nearest("hello")

threading.stack_size(64 * 1024)
failed = []

def run():
    try:
        searches()
    except BaseException as error:
        failed.append(error)

thread = threading.Thread(target=run)
thread.start()
thread.join()
print(failed or "done")
"""


def test_every_search_runs_on_a_thread_of_64_kib():
    # In a process of its own, so that a stack overflow fails the test.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", SMALL_STACK_SEARCHES], env=env,
                          capture_output=True, text=True, timeout=300)
    ended = ("killed by %s" % signal.Signals(-done.returncode).name if done.returncode < 0
             else "status %d" % done.returncode)
    assert (done.returncode, done.stdout.strip()) == (0, "done"), "%s: %s" % (ended, done.stderr)
