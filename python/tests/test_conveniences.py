# SPDX-License-Identifier: MIT
"""similarity against python-Levenshtein, min_similarity against a brute-force
filter of Levenshtein distances, WordList.from_file against wordfind and a
reading of the file made here, and a WordList's equality, hash and repr."""
import math
import os
import pathlib
import pickle
import random
import subprocess
import threading
from fractions import Fraction

import Levenshtein
import pytest

import wordmatch
from test_wordmatch import edited, fold, model_distance, random_word, random_words

# Alphabets in which no run of units spells another character: the stray
# bytes 80 and ff begin none.
ALPHABETS = ["abc", "aAbBéÉσΣς", "абвгАБ", "😀😁a", "ab\udc80\udcff", b"ab\x00\xc3\xa9\xff",
             b"aAbBzZ"]


def model_similarity(a, b, ignore_case=False, max_length=None, transpositions=False):
    fa, fb = fold(a, ignore_case)[:max_length], fold(b, ignore_case)[:max_length]
    longer = max(len(fa), len(fb))
    if longer == 0:
        return 1.0
    d = model_distance(fa, fb, True) if transpositions else Levenshtein.distance(fa, fb)
    return 1 - d / longer


def model_within(key, words, k, s, ignore_case=False, max_length=None, transpositions=False):
    """Every word whose distance is at most floor((1 - s) * the longer
    length), s the decimal of its repr, ranked by distance and index."""
    s = Fraction(repr(float(s)))
    kk = fold(key, ignore_case)[:max_length]
    hits = []
    for i, w in enumerate(words):
        ww = fold(w, ignore_case)[:max_length]
        d = model_distance(kk, ww, True) if transpositions else Levenshtein.distance(kk, ww)
        if d <= math.floor((1 - s) * max(len(kk), len(ww))):
            hits.append((d, i))
    hits.sort()
    return [(words[i], d, i) for d, i in hits[:k]]


@pytest.mark.parametrize("alphabet", ALPHABETS)
def test_similarity_agrees_with_levenshtein(alphabet):
    rng = random.Random(repr(("similarity", alphabet)))
    ignore_case = alphabet in ("aAbBéÉσΣς", b"aAbBzZ")
    for trial in range(200):
        a = random_word(rng, alphabet, rng.randint(0, 12))
        b = (edited(rng, a, alphabet, rng.randint(0, 3), "idst") if trial % 2
             else random_word(rng, alphabet, rng.randint(0, 12)))
        options = {"ignore_case": ignore_case and trial % 3 == 0,
                   "max_length": rng.choice([None, None, rng.randint(1, 8)]),
                   "transpositions": trial % 4 == 1}
        found = wordmatch.similarity(a, b, **options)
        assert type(found) is float
        assert found == model_similarity(a, b, **options), (a, b, options)
    empty = alphabet[:0]
    assert wordmatch.similarity(empty, empty) == 1.0
    assert wordmatch.similarity(empty, alphabet[:1]) == 0.0


def test_similarity_counts_characters_of_str_and_bytes_of_bytes():
    assert wordmatch.similarity("Müller", "Muller") == 1 - 1 / 6
    assert wordmatch.similarity("Müller".encode(), b"Muller") == 1 - 2 / 7
    assert wordmatch.similarity("ABCD", "abcx", ignore_case=True) == 0.75
    assert wordmatch.similarity("abcdef", "abcxyz", max_length=4) == 0.75
    assert wordmatch.similarity("recieve", "receive", transpositions=True) == 1 - 1 / 7
    with pytest.raises(TypeError):
        wordmatch.similarity("a", b"a")
    with pytest.raises(TypeError):
        wordmatch.similarity("a", "b", limit=1)


# (alphabet, ignore_case)
SEARCH_READINGS = [("abcé😀\udc80", False), ("aAbBéÉσΣς", True), (b"ab\x00\xff", False),
                   (b"aAbBzZ", True)]
SIMILARITIES = [0, 1, 0.8, 0.5, 0.75, 0.3, 0.9, 0.6, 0.1, 1e-300, 0.999]


@pytest.mark.parametrize("alphabet, ignore_case", SEARCH_READINGS)
def test_min_similarity_agrees_with_a_filter_of_levenshtein_distances(alphabet, ignore_case):
    # Words near the key and at random, of lengths around the key's, so
    # that the limit of each word's length matters; the first k or all.
    rng = random.Random(repr(("min_similarity", alphabet)))
    for trial in range(40):
        key = random_word(rng, alphabet, rng.randint(0, 12))
        words = ([edited(rng, key, alphabet, rng.randint(0, 5), "idst") for _ in range(60)]
                 + random_words(rng, alphabet, 60, 14))
        rng.shuffle(words)
        wl = wordmatch.WordList(words)
        s = rng.choice(SIMILARITIES + [rng.random()])
        k = rng.choice([1, 3, 10, None, 2000])
        options = {"ignore_case": ignore_case, "max_length": rng.choice([None, None, 6]),
                   "transpositions": trial % 5 == 0}
        expected = model_within(key, words, k, s, **options)
        assert wl.nearest(key, k, min_similarity=s, **options) == expected, (key, s, k)
        assert wordmatch.nearest(key, words, k, min_similarity=s, **options) == expected
        keys = [key] + words[:70 if trial == 0 else 3]
        assert wl.nearest_many(keys, k, min_similarity=s, workers=rng.choice([1, 3]),
                               **options) == [model_within(x, words, k, s, **options)
                                              for x in keys]


# (key, words, k, s, the indexes found)
EDGES = [
    # 0.8 at five units: one edit, though (1 - 0.8) * 5 is just under 1 in
    # floats; at six, one too, and at ten, two.
    ("abcde", ["abcdx", "abxyz", "abcd", "abcdef", "abcdefgh", "abcdeabcde"], None, 0.8, [0, 2, 3]),
    ("abcdeabcde", ["abcdeabcxx", "abcdeabxxx", "abcde"], None, 0.8, [0]),
    # Everything at 0, the word itself alone at 1, empty words included.
    ("abc", ["xyz", "", "abc", "abcdefgh"], None, 0, [2, 0, 1, 3]),
    ("abc", ["xyz", "", "abc", "abc"], None, 1, [2, 3]),
    ("", ["", "a"], None, 1, [0]),
    ("", ["", "a"], None, 0, [0, 1]),
    # A word kept out by its own limit takes no place among the k: the
    # first is 4 edits from the key at 10 units (3 allowed), the second 4
    # at 14 (4 allowed).
    ("aaaaaaaaaa", ["bbbbaaaaaa", "aaaaaaaaaabbbb"], 1, 0.7, [1]),
    ("aaaaaaaaaa", ["bbbbaaaaaa", "aaaaaaaaaabbbb", "aaaaaaaaab"], 2, 0.7, [2, 1]),
]


@pytest.mark.parametrize("key, words, k, s, indexes", EDGES)
def test_min_similarity_at_its_edges(key, words, k, s, indexes):
    wl = wordmatch.WordList(words)
    assert [i for _, _, i in wl.nearest(key, k, min_similarity=s)] == indexes
    assert [i for _, _, i in wl.nearest_many([key], k, min_similarity=s)[0]] == indexes
    raw = wordmatch.WordList([w.encode() for w in words])
    assert [i for _, _, i in raw.nearest(key.encode(), k, min_similarity=s)] == indexes
    assert model_within(key, words, k, s) == wl.nearest(key, k, min_similarity=s)


@pytest.mark.parametrize("call, error, match", [
    (lambda wl: wl.nearest("a", min_similarity=0.5, limit=2), ValueError, "both"),
    (lambda wl: wl.nearest_many(["a"], min_similarity=0.5, limit=0), ValueError, "both"),
    (lambda wl: wordmatch.nearest("a", ["a"], min_similarity=1, limit=0), ValueError, "both"),
    (lambda wl: wl.nearest("a", min_similarity=1.5), ValueError, "0 to 1"),
    (lambda wl: wl.nearest("a", min_similarity=-0.1), ValueError, "0 to 1"),
    (lambda wl: wl.nearest("a", min_similarity=float("nan")), ValueError, "0 to 1"),
    (lambda wl: wl.nearest_many(["a"], min_similarity=2), ValueError, "0 to 1"),
    (lambda wl: wl.nearest("a", min_similarity="0.5"), TypeError, "not str"),
    (lambda wl: wl.nearest("a", min_similarity=True), TypeError, "not bool"),
    (lambda wl: wl.nearest_many(["a"], min_similarity=[0.5]), TypeError, "not list"),
])
def test_a_wrong_min_similarity_is_refused(call, error, match):
    with pytest.raises(error, match=match):
        call(wordmatch.WordList(["a", "b"]))


def test_min_similarity_takes_numbers_of_other_types():
    wl = wordmatch.WordList(["abcdx", "abcd", "abxyz"])
    expected = wl.nearest("abcde", None, min_similarity=0.8)
    assert [i for _, _, i in expected] == [0, 1]
    assert wl.nearest("abcde", None, min_similarity=Fraction(4, 5)) == expected
    assert wl.nearest("abcde", None, min_similarity=-0.0) == wl.nearest("abcde", None,
                                                                         min_similarity=0)


def read_lines(data):
    """The words of a file's bytes, one a line, as wordfind reads lines."""
    words = []
    for line in data.split(b"\n"):
        line = line[:-1] if line.endswith(b"\r") else line
        if line:
            words.append(line)
    return words


# Pieces of lines: carriage returns, stray bytes and characters, no NUL
# (which makes a file binary to wordfind).
PIECES = [b"ab", b"abc", b"\xc3\xa9", b"\xff", b"\xc3", b"\r", b"a\rb", b"cab", b"ba", b"x"]


def random_file(rng):
    lines = [b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, 3)))
             for _ in range(rng.randint(0, 60))]
    ends = [rng.choice([b"\n", b"\r\n", b"\n\n", b"\r\r\n"]) for _ in lines]
    data = b"".join(line + end for line, end in zip(lines, ends))
    # Some with no final newline.
    return data[:-1] if data and rng.random() < 0.3 else data


FILES = [
    pytest.param(b"abc\r\nab\r\n\r\n\nabd\r", id="crlf-empty-lines-final-cr"),
    pytest.param(b"ab\rc\nabc\r\r\nabc", id="inner-cr-no-final-newline"),
    pytest.param(b"caf\xe9\nca\xc3\xa9\n\xff\xfe\nabc\n", id="invalid-utf-8"),
    pytest.param(b"\n\n\r\n", id="no-words"),
    pytest.param(b"", id="empty"),
]


def wordfind(key, path, *options, locale="C.UTF-8"):
    """wordfind -n 0's hits for key over the file, as (word, distance)."""
    done = subprocess.run([os.environ["WORDFIND"], "-n", "0", *options, key, path],
                          capture_output=True, env=dict(os.environ, LC_ALL=locale), timeout=60)
    assert done.returncode in (0, 1), done.stderr
    return [(word, int(d)) for word, d in
            (line.rsplit(b"\t", 1) for line in done.stdout.split(b"\n") if line)]


needs_wordfind = pytest.mark.skipif(not os.environ.get("WORDFIND"),
                                    reason="WORDFIND names no wordfind to compare with")


def check_file(tmp_path, data, rng):
    path = tmp_path / "words.txt"
    path.write_bytes(data)
    lines = read_lines(data)
    raw = wordmatch.WordList.from_file(path, binary=True)
    text = wordmatch.WordList.from_file(str(path))
    assert list(raw) == lines
    assert list(text) == [w.decode("utf-8", "surrogateescape") for w in lines]
    assert text == wordmatch.WordList([w.decode("utf-8", "surrogateescape") for w in lines])
    keys = [b"abc", b"ab\xc3\xa9", b"\xff", b"ca\xc3\xa9"] + [rng.choice(lines)
                                                              for _ in range(2 if lines else 0)]
    for key in keys:
        for options in ([], ["-d", "3"]):
            limit = int(options[1]) if options else None
            found = text.nearest(key.decode("utf-8", "surrogateescape"), None, limit=limit)
            assert [(w.encode("utf-8", "surrogateescape"), d) for w, d, _ in found] == \
                wordfind(key, str(path), *options), (key, options)
            found = raw.nearest(key, None, limit=limit)
            assert [(w, d) for w, d, _ in found] == wordfind(key, str(path), *options,
                                                             locale="C")
            # Positions count the words kept.
            assert all(lines[i] == w for w, _, i in found)


@needs_wordfind
@pytest.mark.parametrize("data", FILES)
def test_from_file_reads_lines_as_wordfind_does(tmp_path, data):
    check_file(tmp_path, data, random.Random(repr(data)))


@needs_wordfind
def test_from_file_of_random_files_reads_as_wordfind_does(tmp_path):
    rng = random.Random(41)
    for _ in range(8):
        check_file(tmp_path, random_file(rng), rng)


def test_from_file_reads_without_wordfind_too(tmp_path):
    rng = random.Random(42)
    files = [random_file(rng) for _ in range(30)]
    # Lines of every length around the eight bytes read at a time.
    files.append(b"".join(rng.choice(PIECES) * rng.randint(0, 9) + rng.choice([b"\n", b"\r\n"])
                          for _ in range(20000)))
    for data in files:
        path = tmp_path / "w"
        path.write_bytes(data)
        lines = read_lines(data)
        assert list(wordmatch.WordList.from_file(bytes(path), binary=True)) == lines
        assert list(wordmatch.WordList.from_file(path)) == [
            w.decode("utf-8", "surrogateescape") for w in lines]


def test_from_file_reads_a_pipe_to_its_end(tmp_path):
    # A FIFO has no size to read at once: its room grows as it is read.
    path = tmp_path / "fifo"
    os.mkfifo(path)
    data = b"".join(b"word%d\r\n" % i for i in range(100000))
    writer = threading.Thread(target=path.write_bytes, args=(data,))
    writer.start()
    try:
        wl = wordmatch.WordList.from_file(path, binary=True)
    finally:
        writer.join()
    assert list(wl) == read_lines(data)


@pytest.mark.parametrize("encoding, errors", [
    ("utf-8", "replace"), ("UTF8", "surrogateescape"), ("latin-1", "strict"),
    ("utf-8", "ignore"), ("cp1252", "replace"), ("ascii", "replace"),
])
def test_from_file_decodes_each_line_as_bytes_decode_does(tmp_path, encoding, errors):
    data = b"caf\xe9\r\nca\xc3\xa9\n\xff\xfe\n\n\xc3\n\x81\x81abc\nabcd"
    path = tmp_path / "words.txt"
    path.write_bytes(data)
    wl = wordmatch.WordList.from_file(path, encoding=encoding, errors=errors)
    assert list(wl) == [w.decode(encoding, errors) for w in read_lines(data)]


def test_from_file_strict_utf8_raises_for_the_first_line_that_is_not(tmp_path):
    path = tmp_path / "words.txt"
    path.write_bytes("ok\nMüller\n😀\n".encode())
    assert list(wordmatch.WordList.from_file(path, errors="strict")) == ["ok", "Müller", "😀"]
    # Each kind of sequence Python's decoder refuses: cut short, overlong,
    # a surrogate, past U+10FFFF, a lone continuation byte.
    for bad in [b"\xc3", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"ab\x80", b"\xe2\x82"]:
        path.write_bytes(b"ok\n" + bad + b"\nrest\n")
        with pytest.raises(UnicodeDecodeError) as raised:
            wordmatch.WordList.from_file(path, errors="strict")
        with pytest.raises(UnicodeDecodeError) as expected:
            bad.decode("utf-8", "strict")
        assert str(raised.value) == str(expected.value)
    # Past the lines looked through at a time, and the first of two.
    path.write_bytes(b"ok\n" * 70000 + b"\xc3(\n" + b"ok\n" * 10 + b"\xff\n")
    with pytest.raises(UnicodeDecodeError, match="0xc3"):
        wordmatch.WordList.from_file(path, errors="strict")


def test_from_file_raises_what_open_raises(tmp_path):
    missing = tmp_path / "missing.txt"
    for path in (missing, str(missing), bytes(missing)):
        with pytest.raises(FileNotFoundError) as raised:
            wordmatch.WordList.from_file(path)
        with pytest.raises(FileNotFoundError) as expected:
            open(path)
        assert (raised.value.errno, raised.value.filename) == (expected.value.errno,
                                                               expected.value.filename)
    with pytest.raises(IsADirectoryError):
        wordmatch.WordList.from_file(tmp_path)
    with pytest.raises(TypeError):
        wordmatch.WordList.from_file(3)
    with pytest.raises(LookupError):
        wordmatch.WordList.from_file(missing, encoding="no-such-codec")
    with pytest.raises(TypeError, match="binary"):
        wordmatch.WordList.from_file(missing, binary=1)
    if os.geteuid() != 0:
        locked = tmp_path / "locked"
        locked.write_text("a\n")
        locked.chmod(0)
        with pytest.raises(PermissionError):
            wordmatch.WordList.from_file(locked)


W = ["b", "Müller", "a\udcff", "😀", "x"]

# (a, b, equal)
EQUALITY = [
    pytest.param(wordmatch.WordList(W), wordmatch.WordList(iter(W)), True, id="same words"),
    pytest.param(wordmatch.WordList(W), wordmatch.WordList(W[::-1]), False, id="other order"),
    pytest.param(wordmatch.WordList(["ab"]), wordmatch.WordList(["a", "b"]), False,
                 id="same bytes other words"),
    pytest.param(wordmatch.WordList(["a"]), wordmatch.WordList([b"a"]), False, id="str and bytes"),
    pytest.param(wordmatch.WordList([]), wordmatch.WordList([]), True, id="empty"),
    pytest.param(wordmatch.WordList([]), wordmatch.WordList([""]), False, id="empty word"),
    pytest.param(wordmatch.WordList(W)[1:3], wordmatch.WordList(W[1:3]), True, id="slice"),
    pytest.param(wordmatch.WordList(W)[::-2], wordmatch.WordList(W[::-2]), True, id="step"),
    pytest.param(pickle.loads(pickle.dumps(wordmatch.WordList(W))), wordmatch.WordList(W), True,
                 id="pickled"),
    pytest.param(wordmatch.WordList(W), wordmatch.WordList(W[:4]), False, id="fewer"),
    pytest.param(wordmatch.WordList(W), W, False, id="a list"),
]


@pytest.mark.parametrize("a, b, equal", EQUALITY)
def test_equality_and_hash(a, b, equal):
    assert (a == b, b == a, a != b) == (equal, equal, not equal)
    assert hash(a) == hash(a)
    if equal:
        assert hash(a) == hash(b) and len({a, b}) == 1
    if not isinstance(b, wordmatch.WordList):
        assert a.__eq__(b) is NotImplemented


def test_a_file_read_equals_its_words(tmp_path):
    path = pathlib.Path(tmp_path, "w.txt")
    path.write_text("".join(w + "\n" for w in W if "\udcff" not in w), encoding="utf-8")
    read = wordmatch.WordList.from_file(path)
    assert read == wordmatch.WordList([w for w in W if "\udcff" not in w])
    assert {read: 1}[wordmatch.WordList(list(read))] == 1


@pytest.mark.parametrize("words, shown", [
    ([], "WordList(0, [])"),
    (["a", "b"], "WordList(2, ['a', 'b'])"),
    (["a", "b", "c"], "WordList(3, ['a', 'b', 'c'])"),
    (list("abcd") * 30, "WordList(120, ['a', 'b', 'c', ...])"),
    ([b"x", b"\xff"], "WordList(2, [b'x', b'\\xff'])"),
    (["x" * 41, "y"], "WordList(2, ['%s'..., 'y'])" % ("x" * 40)),
    (["x" * 40], "WordList(1, ['%s'])" % ("x" * 40)),
])
def test_repr_shows_the_count_and_the_first_words(words, shown):
    assert repr(wordmatch.WordList(words)) == shown
