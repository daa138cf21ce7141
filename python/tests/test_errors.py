# SPDX-License-Identifier: MIT
"""Wrong arguments and damaged pickled states raise Python's own error types,
naming what is wrong; ints are taken as range() takes them, bools refused."""
import array

import pytest

import wordmatch

WL = wordmatch.WordList(["abc", "abd", "xyz"])
BYTES = wordmatch.WordList([b"ab"])


class Index:
    """An int of another type, as numpy's are."""

    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


# (what, call, error, message)
BAD_CALLS = [
    ("k float", lambda: WL.nearest("abc", 2.0), TypeError,
     r"^k must be None or an int, not float$"),
    ("k str", lambda: WL.nearest("abc", "3"), TypeError, r"^k .* not str$"),
    ("k bool", lambda: WL.nearest("abc", True), TypeError, r"^k .* not bool$"),
    ("k -1", lambda: WL.nearest("abc", -1), ValueError, r"^k must be None or 0 or more, not -1$"),
    ("k -10**30", lambda: WL.nearest("abc", -10**30), ValueError, r"^k must be None or 0 or more$"),
    ("limit float", lambda: WL.nearest("abc", limit=1.0), TypeError, r"^limit .* not float$"),
    ("limit bool", lambda: WL.nearest("abc", limit=False), TypeError, r"^limit .* not bool$"),
    ("limit 2**64", lambda: WL.nearest("abc", limit=2**64), ValueError,
     r"^limit must be None or 0 to 32767$"),
    ("limit 32768", lambda: WL.nearest("abc", limit=32768), ValueError,
     r"^limit must be None or 0 to 32767, not 32768$"),
    ("many k str", lambda: WL.nearest_many(["abc"], "3"), TypeError, r"^k "),
    ("many limit 32768", lambda: WL.nearest_many(["abc"], limit=32768), ValueError,
     r"^limit .* not 32768$"),
    ("max_length float", lambda: WL.nearest("abc", max_length=40.0), TypeError,
     r"^max_length must be None or an int, not float$"),
    ("max_length bool", lambda: WL.nearest("abc", max_length=True), TypeError,
     r"^max_length .* not bool$"),
    ("max_length 0", lambda: WL.nearest("abc", max_length=0), ValueError,
     r"^max_length must be None or 1 or more, not 0$"),
    ("max_length -10**30", lambda: WL.nearest("abc", max_length=-10**30), ValueError,
     r"^max_length must be None or 1 or more$"),
    ("many max_length str", lambda: WL.nearest_many(["abc"], max_length="40"), TypeError,
     r"^max_length .* not str$"),
    ("many max_length -1", lambda: WL.nearest_many(["abc"], max_length=-1), ValueError,
     r"^max_length .* not -1$"),
    ("module max_length 0", lambda: wordmatch.nearest("abc", ["abc"], max_length=0), ValueError,
     r"^max_length .* not 0$"),
    ("distance max_length float", lambda: wordmatch.distance("a", "b", max_length=1.5), TypeError,
     r"^max_length .* not float$"),
    ("distance max_length 0", lambda: wordmatch.distance(b"a", b"b", max_length=0), ValueError,
     r"^max_length .* not 0$"),
    ("distance limit -1", lambda: wordmatch.distance("a", "b", limit=-1), ValueError,
     r"^limit must be None or 0 or more, not -1$"),
    ("distance limit -10**30", lambda: wordmatch.distance(b"a", b"b", limit=-10**30), ValueError,
     r"^limit must be None or 0 or more$"),
    ("distance limit float", lambda: wordmatch.distance("a", "b", limit=1.0), TypeError,
     r"^limit must be None or an int, not float$"),
    ("distance limit bool", lambda: wordmatch.distance("a", "b", limit=True), TypeError,
     r"^limit .* not bool$"),
    ("distance limit str", lambda: wordmatch.distance("a", "b", limit="2"), TypeError,
     r"^limit .* not str$"),
    # A flag is a bool: 1, None or "no" is a slip.
    ("transpositions int", lambda: WL.nearest("abc", transpositions=1), TypeError,
     r"^transpositions must be a bool, not int$"),
    ("transpositions None", lambda: WL.nearest("abc", transpositions=None), TypeError,
     r"^transpositions must be a bool, not NoneType$"),
    ("many transpositions str", lambda: WL.nearest_many(["abc"], transpositions="no"),
     TypeError, r"^transpositions must be a bool, not str$"),
    ("module transpositions int", lambda: wordmatch.nearest("abc", ["abc"], transpositions=0),
     TypeError, r"^transpositions .* not int$"),
    ("distance transpositions float",
     lambda: wordmatch.distance("a", "b", transpositions=1.0), TypeError,
     r"^transpositions must be a bool, not float$"),
    ("workers None", lambda: WL.nearest_many(["abc"], workers=None), TypeError,
     r"^workers must be an int, not NoneType$"),
    ("workers bool", lambda: WL.nearest_many(["abc"], workers=True), TypeError, r"^workers .*bool"),
    ("workers float", lambda: WL.nearest_many(["abc"], workers=1.5), TypeError, r"^workers .*fl"),
    ("workers -1", lambda: WL.nearest_many(["abc"], workers=-1), ValueError, r"^workers .* -1$"),
    ("n float", lambda: wordmatch.threshold(2.0), TypeError, r"^n must be an int, not float$"),
    ("n bool", lambda: wordmatch.threshold(True), TypeError, r"^n .* bool$"),
    ("n None", lambda: wordmatch.threshold(None), TypeError, r"^n .* NoneType$"),
    ("n -1", lambda: wordmatch.threshold(-1), ValueError, r"^n must be 0 or more, not -1$"),
    ("n -2**70", lambda: wordmatch.threshold(-2**70), ValueError, r"^n must be 0 or more$"),
    ("distance a", lambda: wordmatch.distance(1, 2), TypeError, r"^a is int, not str or bytes$"),
    ("distance b", lambda: wordmatch.distance("a", None), TypeError, r"^b is NoneType, not"),
    ("distance kinds", lambda: wordmatch.distance("a", b"a"), TypeError, r"^a is str and b bytes"),
    ("distance ints", lambda: wordmatch.distance(array.array("i", [1]), b"a"), TypeError,
     r"^a is array\.array of 4-byte items, not bytes$"),
    ("item shorts", lambda: wordmatch.WordList([b"a", array.array("H", [1])]), TypeError,
     r"^item 1 is array\.array of 2-byte items"),
    ("key ints", lambda: BYTES.nearest(memoryview(b"abcd").cast("I")), TypeError,
     r"^the key is memoryview of 4-byte items"),
    # A str or bytes is one word, never a list of them.
    ("words str", lambda: wordmatch.WordList("abc"), TypeError,
     r"^words must be an iterable of words, not str$"),
    ("words bytes", lambda: wordmatch.WordList(b"abc"), TypeError, r"^words .* not bytes$"),
    ("words bytearray", lambda: wordmatch.WordList(bytearray(b"ab")), TypeError,
     r"^words .* not bytearray$"),
    ("words memoryview", lambda: wordmatch.WordList(memoryview(b"ab")), TypeError,
     r"^words .* not memoryview$"),
    ("module words str", lambda: wordmatch.nearest("abc", "abc"), TypeError, r"^words .* str$"),
    ("keys str", lambda: WL.nearest_many("abc", 1), TypeError,
     r"^keys must be an iterable of words, not str$"),
    ("keys bytes", lambda: BYTES.nearest_many(b"ab", workers=1), TypeError,
     r"^keys .* not bytes$"),
    # An index as a list takes one.
    ("index 2**70", lambda: WL[2**70], IndexError, r"^cannot fit 'int' into an index-sized"),
    ("index -2**70", lambda: WL[-2**70], IndexError, r"^cannot fit 'int' into an index-sized"),
    ("index 3", lambda: WL[3], IndexError, r"^WordList index out of range$"),
    ("index -4", lambda: WL[Index(-4)], IndexError, r"^WordList index out of range$"),
    ("index float", lambda: WL[1.0], TypeError,
     r"^WordList indices must be integers or slices, not float$"),
    ("index str", lambda: WL["1"], TypeError, r"^WordList indices .* not str$"),
]


@pytest.mark.parametrize("call, error, match", [pytest.param(*c[1:], id=c[0]) for c in BAD_CALLS])
def test_a_wrong_argument_gets_pythons_error_naming_it(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_ints_of_any_type_and_size_are_taken():
    assert WL.nearest("abc", Index(1), limit=Index(0)) == [("abc", 0, 0)]
    assert [WL[Index(1)], WL[-3], WL[True]] == ["abd", "abc", "abd"]
    assert list(WL[Index(1):2**70]) == ["abd", "xyz"]
    everything = WL.nearest("abc", None, limit=40)
    # A k past any list's size is every word within the limit.
    for k in (2**63, 2**64, 10**30):
        assert WL.nearest("abc", k, limit=40) == everything
    assert WL.nearest_many(["abc"], 10**30, limit=Index(40), workers=Index(2)) == [everything]
    assert WL.nearest_many(["abc"], 1, workers=2**64) == [[("abc", 0, 0)]]
    assert WL.nearest("abc", limit=Index(32767)) == everything
    # A max_length past any word is the whole of every word.
    for n in (Index(3), 2**63, 2**64, 10**30):
        assert WL.nearest("abd", None, max_length=n) == WL.nearest("abd", None)
    assert WL.nearest("abd", None, limit=0, max_length=Index(2)) == [("abc", 0, 0), ("abd", 0, 1)]
    assert WL.nearest_many(["abd"], None, max_length=Index(2)) == [
        WL.nearest("abd", None, max_length=2)]
    assert wordmatch.distance("abc", "abd", max_length=Index(2)) == 0
    # A limit past any distance is none.
    for n in (Index(3), 2**63, 2**64, 10**30):
        assert wordmatch.distance("abc", "xyz", limit=n) == 3
    assert wordmatch.distance("abc", "xyz", limit=Index(1)) == 2
    assert wordmatch.threshold(Index(6)) == 3
    assert wordmatch.threshold(2**70) == (2**70 + 2) // 4 + 1


def test_numpy_bools_are_bools():
    numpy = pytest.importorskip("numpy")
    assert WL.nearest("bac", 1, transpositions=numpy.bool_(True)) == [("abc", 1, 0)]
    assert WL.nearest("bac", 1, transpositions=numpy.bool_(False)) == [("abc", 2, 0)]
    assert wordmatch.distance("ab", "ba", transpositions=numpy.bool_(True)) == 1


@pytest.mark.parametrize("state", [
    (2, b"ab", [5, 3]),
    (2, b"ab", [1, 99]),
    (2, b"ab", [1]),
    (2, b"ab", [-1, 2]),
    (2, b"ab", [2**70]),
    (2, b"ab", ["2"]),
    (2, b"ab", 2),
    (2, b"ab", (2,)),
    (2, "ab", [2]),
    (7, b"ab", [2]),
    (-1, b"ab", [2]),
    (2**70, b"ab", [2]),
    ("2", b"ab", [2]),
    (True, b"ab", [2]),
    (0, b"ab", [2]),
    (1, b"", []),
    (2, b"ab"),
    (2, b"ab", [2], 0),
    5,
    None,
])
def test_a_damaged_state_is_refused(state):
    with pytest.raises(ValueError, match="^not the state of a WordList$"):
        wordmatch.WordList.__new__(wordmatch.WordList).__setstate__(state)
