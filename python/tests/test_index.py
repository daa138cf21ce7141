# SPDX-License-Identifier: MIT
"""WordList.with_index and the length order of every list: nearest,
nearest_many, pairs and pairs_with against a full table of
wordmatch.distance with the limit rule, and against the same searches of a
plain list with indexes off; random lists of near words and repeats, of str
and of bytes, every reading, limits within the index's bound and past it;
pickles old and new."""
import copy
import os
import pickle
import random
import subprocess
import sys
import textwrap
import threading

import pytest

import wordmatch
from test_pairs import ALPHABETS, as_kind, near_words


def units(word, ignore_case, max_length):
    """The length a search reads: folded (case folding keeps the length of
    these alphabets) and cut."""
    n = len(word)
    return n if max_length is None else min(n, max_length)


def threshold(n):
    return min((n + 2) // 4 + 1, 32767)


def measure(a, b, options, most):
    return wordmatch.distance(a, b, limit=most, **options)


def model_nearest(words, key, k, limit, options):
    """Every word within the limit by a full pass of wordmatch.distance, by
    distance and then index, the first k."""
    ignore_case = options.get("ignore_case", False)
    max_length = options.get("max_length")
    n = units(key, ignore_case, max_length)
    most = threshold(n) if limit is None else limit
    hits = []
    for i, w in enumerate(words):
        if abs(n - units(w, ignore_case, max_length)) <= most:
            d = measure(key, w, options, most)
            if d <= most:
                hits.append((d, i))
    hits.sort()
    return [(words[i], d, i) for d, i in hits[:k]]


def model_pairs(words, limit, options, split=None):
    """Every pair i < j within the pair's limit, by i, distance and j; with
    split, only those of i < split <= j."""
    ignore_case = options.get("ignore_case", False)
    max_length = options.get("max_length")
    lengths = [units(w, ignore_case, max_length) for w in words]
    found = []
    for i, a in enumerate(words):
        row = []
        for j in range(max(i + 1, split or 0), len(words)):
            if split is not None and i >= split:
                break
            most = max(threshold(lengths[i]), threshold(lengths[j])) if limit is None else limit
            if abs(lengths[i] - lengths[j]) <= most:
                d = measure(a, words[j], options, most)
                if d <= most:
                    row.append((d, j))
        found.extend((i, j, d) for d, j in sorted(row))
    return found


# The index's reading, and the readings searched through it or beside it.
INDEXES = [{}, {"ignore_case": True}, {"max_length": 4}]
SEARCHES = [{}, {"ignore_case": True}, {"transpositions": True}, {"max_length": 4},
            {"ignore_case": True, "transpositions": True}]


@pytest.fixture(scope="module", params=["str", "bytes"])
def lists(request):
    """(words, plain list, {(bound, index options as a tuple): indexed list})."""
    rng = random.Random(request.param)
    # Of many lengths, so that the length order serves searches at small
    # limits, and the scan those whose lengths within the limit hold many.
    words = as_kind(near_words(rng, ALPHABETS[1], 70, 24) + near_words(rng, ALPHABETS[3], 40, 8),
                    request.param)
    rng.shuffle(words)
    plain = wordmatch.WordList(words)
    indexed = {(bound, tuple(sorted(options.items()))): plain.with_index(bound, **options)
               for bound in range(wordmatch.MAX_INDEX_BOUND + 1) for options in INDEXES}
    return words, plain, indexed


@pytest.mark.parametrize("limit", [0, 1, 2, 3, None])
def test_searches_are_the_models(lists, limit):
    words, plain, indexed = lists
    rng = random.Random(limit)
    keys = rng.sample(words, 6) + [words[0][:0]]
    for options in SEARCHES:
        for key in keys:
            want = model_nearest(words, key, None, limit, options)
            assert plain.nearest(key, None, limit=limit, **options) == want, (key, options)
            for k in (0, 1, 3):
                assert plain.nearest(key, k, limit=limit, **options) == want[:k]
            for (bound, _), wl in indexed.items():
                assert wl.nearest(key, None, limit=limit, **options) == want, (bound, key)
                assert wl.nearest(key, 3, limit=limit, **options) == want[:3], (bound, key)
        many = [model_nearest(words, key, 2, limit, options) for key in keys]
        for wl in [plain, *indexed.values()]:
            assert wl.nearest_many(keys, 2, limit=limit, workers=2, **options) == many


@pytest.mark.parametrize("limit", [0, 1, 2, 3, None])
def test_pairs_are_the_models(lists, limit):
    words, plain, indexed = lists
    for options in SEARCHES:
        want = model_pairs(words, limit, options)
        assert plain.pairs(limit=limit, **options) == want, options
        for (bound, _), wl in indexed.items():
            assert wl.pairs(limit=limit, workers=3, **options) == want, (bound, options)
            i, j, d = wl.pairs(limit=limit, arrays=True, **options)
            assert list(zip(i, j, d)) == want


@pytest.mark.parametrize("limit", [0, 2, None])
def test_pairs_with_are_the_pairs_across(lists, limit):
    words, plain, indexed = lists
    split = 45
    a, b = plain[:split], plain[split:]
    for options in ({}, {"ignore_case": True, "transpositions": True}):
        want = [(i, j - split, d) for i, j, d in model_pairs(words, limit, options, split)]
        assert a.pairs_with(b, limit=limit, **options) == want
        for bound in range(wordmatch.MAX_INDEX_BOUND + 1):
            ix = b.with_index(bound, ignore_case=options.get("ignore_case", False))
            assert a.pairs_with(ix, limit=limit, workers=2, **options) == want, bound
        assert b.pairs_with(a[:0], limit=limit) == []


def test_similarity_through_the_index(lists):
    words, plain, indexed = lists
    wl = indexed[(2, ())]
    for key in words[:8]:
        for s in (0.5, 0.75, 0.9):
            assert wl.nearest(key, None, min_similarity=s) == \
                plain.nearest(key, None, min_similarity=s)


def test_many_blocks_in_pieces():
    # Past a few of the library's blocks, so that the pairs through the index
    # go in pieces on the threads; against the plain list's pairs.
    rng = random.Random(8)
    words = near_words(rng, "abcdefghijklmnopqrstuvwxyz", 2600, 7)
    plain = wordmatch.WordList(words)
    wl = plain.with_index(1, ignore_case=True)
    for options in ({"limit": 1}, {"limit": 0, "ignore_case": True},
                    {"limit": 1, "transpositions": True}):
        want = plain.pairs(workers=1, **options)
        for workers in (1, 2, 7):
            assert wl.pairs(workers=workers, **options) == want, (options, workers)
    keys = words[:100]
    assert wl.nearest_many(keys, None, limit=1) == plain.nearest_many(keys, None, limit=1)
    assert wl.nearest_many(keys, 3) == plain.nearest_many(keys, 3)


def test_the_length_order_is_built_once_for_threads():
    # A new list searched by many threads at once, each without the GIL.
    rng = random.Random(9)
    words = near_words(rng, "abcdefgh", 3000, 40)
    keys = words[:40]
    want = [model_nearest(words, key, 5, None, {}) for key in keys[:8]]
    wl = wordmatch.WordList(words)
    found = [None] * 8

    def search(t):
        found[t] = [wl.nearest(key, 5) for key in keys[:8]]

    threads = [threading.Thread(target=search, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert found == [want] * 8


def test_with_index_is_an_equal_list():
    wl = wordmatch.WordList(["recieve", "receive", "relieve", "cat", "cart"])
    ix = wl.with_index(1)
    assert wordmatch.MAX_INDEX_BOUND == 2
    assert (wl.index_limit, ix.index_limit, wl.with_index().index_limit) == (None, 1, 2)
    assert ix == wl and hash(ix) == hash(wl) and len({ix, wl}) == 1
    assert list(ix) == list(wl) and len(ix) == 5 and ix[3] == "cat"
    assert ix[1:].index_limit is None and ix[1:] == wl[1:]
    assert copy.copy(ix).index_limit == 1 and copy.deepcopy(ix) == wl
    assert repr(ix) == "WordList(5, ['recieve', 'receive', 'relieve', ...], index_limit=1)"
    assert repr(wl.with_index(0, ignore_case=True, max_length=5)) == \
        "WordList(5, ['recieve', 'receive', 'relieve', ...], index_limit=0, " \
        "ignore_case=True, max_length=5)"
    assert sys.getsizeof(ix) > sys.getsizeof(wl) > len("".join(wl))


@pytest.mark.parametrize("arguments, error, message", [
    ((3,), ValueError, "limit must be 0 to 2, not 3"),
    ((-1,), ValueError, "limit must be 0 to 2, not -1"),
    ((2 ** 80,), ValueError, "limit must be 0 to 2"),
    ((1.0,), TypeError, "limit must be an int, not float"),
    ((True,), TypeError, "limit must be an int, not bool"),
    ((None,), TypeError, "limit must be an int, not NoneType"),
    (("1",), TypeError, "limit must be an int, not str"),
])
def test_with_index_checks_its_limit(arguments, error, message):
    with pytest.raises(error) as raised:
        wordmatch.WordList(["ab"]).with_index(*arguments)
    assert str(raised.value) == message


def test_with_index_checks_its_keywords():
    wl = wordmatch.WordList(["ab"])
    with pytest.raises(ValueError, match="^max_length must be None or 1 or more, not 0$"):
        wl.with_index(1, max_length=0)
    with pytest.raises(TypeError):
        wl.with_index(1, True)
    with pytest.raises(TypeError, match="^the other list's words are bytes, this list's str$"):
        wl.pairs_with(wordmatch.WordList([b"ab"]))


@pytest.mark.parametrize("wl", [
    wordmatch.WordList(["recieve", "receive", "x" * 50]).with_index(2),
    wordmatch.WordList([b"ab", b"AB", b""]).with_index(1, ignore_case=True, max_length=7),
    wordmatch.WordList([]).with_index(0),
    wordmatch.WordList(["ab", "abc"]),
], ids=["str", "bytes-folded-cut", "empty", "plain"])
def test_pickles_keep_the_index_options(wl):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(wl, protocol))
        assert back == wl and back.index_limit == wl.index_limit and repr(back) == repr(wl)
        assert back.pairs(limit=1) == wl.pairs(limit=1)
    # A plain list's state is the one 1.6 to 1.8 wrote and read.
    assert len(wl.__getstate__()) == (3 if wl.index_limit is None else 4)


def test_an_old_state_loads_as_a_plain_list():
    # (kind, data, ends) as 1.6, 1.7 and 1.8 wrote it: 1 for str, 2 for bytes.
    for state, words in [((1, "recieveé".encode(), [7, 9]), ["recieve", "é"]),
                         ((2, b"abAB", [2, 4]), [b"ab", b"AB"]),
                         ((0, b"", []), [])]:
        wl = wordmatch.WordList.__new__(wordmatch.WordList)
        wl.__setstate__(state)
        assert wl == wordmatch.WordList(words) and wl.index_limit is None
        assert wl.pairs(limit=2) == wordmatch.WordList(words).pairs(limit=2)


@pytest.mark.parametrize("state", [
    (1, b"ab", [2], (3, False, None)),
    (1, b"ab", [2], (-1, False, None)),
    (1, b"ab", [2], (1, 0, None)),
    (1, b"ab", [2], (1, False, 0)),
    (1, b"ab", [2], (1, False, "5")),
    (1, b"ab", [2], (1, False)),
    (1, b"ab", [2], None),
    (1, b"ab", [2], (1, False, None), 5),
])
def test_a_damaged_state_is_refused(state):
    wl = wordmatch.WordList.__new__(wordmatch.WordList)
    with pytest.raises(ValueError, match="^not the state of a WordList$"):
        wl.__setstate__(state)


def test_indexes_off_give_the_same_answers():
    # WORDMATCH_INDEX=off: every search scans, as before the length order.
    code = textwrap.dedent("""
        import random, wordmatch
        from test_pairs import near_words
        words = near_words(random.Random(3), "abcdefgh", 1500, 8)
        for wl in (wordmatch.WordList(words), wordmatch.WordList(words).with_index(1)):
            print(wl.index_limit, wl.nearest_many(words[:30], 4), wl.pairs(limit=1),
                  [wl.nearest(w, None, limit=1) for w in words[:30]])
    """)
    printed = []
    for value in ("off", "on"):
        env = dict(os.environ, WORDMATCH_INDEX=value,
                   PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
        printed.append(subprocess.run([sys.executable, "-c", code], env=env, check=True,
                                      capture_output=True, text=True, timeout=120).stdout)
    assert printed[0] == printed[1]
    assert printed[0].splitlines()[1].startswith("1 ")
