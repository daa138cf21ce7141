# SPDX-License-Identifier: MIT
"""wordmatch against python-Levenshtein and a sort-based model, its errors,
pickling, buffers, and the GIL released while it searches, Ctrl-C heard."""
import array
import os
import pickle
import random
import signal
import threading
import time

import Levenshtein
import pytest

import wordmatch

ALPHABETS = ["abc", "aeéèAÉ", "абвгАБ", "αβγΣσς", "😀😁a", "ab\udc80\udcff"]


def model(key, words, k, limit=None, ignore_case=False):
    fold = (lambda w: w.casefold()) if ignore_case else (lambda w: w)
    kk = fold(key)[:40]
    n = len(kk)
    t = (n + 2) // 4 + 1 if limit is None else limit
    hits = []
    for i, w in enumerate(words):
        ww = fold(w)[:40]
        if abs(n - len(ww)) <= t:
            d = Levenshtein.distance(kk, ww)
            if d <= t:
                hits.append((d, i))
    hits.sort()
    if k is not None:
        hits = hits[:k]
    return [(words[i], d, i) for d, i in hits]


def random_words(rng, alphabet, count, most=8):
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, most))) for _ in range(count)]


def test_module_constants():
    assert wordmatch.MAX_WORD_LEN == 40
    assert isinstance(wordmatch.__version__, str) and wordmatch.__version__.count(".") == 2
    assert [wordmatch.threshold(n) for n in (0, 1, 2, 5, 6, 38, 40)] == [1, 1, 2, 2, 3, 11, 11]
    for bad in (-1, 41):
        with pytest.raises(ValueError):
            wordmatch.threshold(bad)


@pytest.mark.parametrize("alphabet", ALPHABETS)
def test_nearest_agrees_with_model(alphabet):
    rng = random.Random(hash(alphabet) & 0xFFFF)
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
    rng = random.Random(3)
    words = random_words(rng, "abcd", 3000)
    keys = random_words(rng, "abcd", 57)
    wl = wordmatch.WordList(words)
    expected = [wl.nearest(key, 5) for key in keys]
    for workers in (0, 1, 2, 7, 100):
        assert wl.nearest_many(keys, 5, workers=workers) == expected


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
        wl.nearest("abc", limit=41)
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


def threads():
    """The ids of this process's threads, Python's or not."""
    return set(os.listdir("/proc/self/task"))


def threads_since(before):
    """The threads started since before still there after a moment to end."""
    deadline = time.monotonic() + 1
    while (new := threads() - before) and time.monotonic() < deadline:
        time.sleep(0.01)
    return new


@pytest.fixture(scope="module")
def big_list():
    rng = random.Random(11)
    return wordmatch.WordList(random_words(rng, "abcdefgh", 200000, 12))


@pytest.mark.parametrize("workers", [0, 1])
def test_the_gil_is_released_while_searching(big_list, workers):
    keys = random_words(random.Random(12), "abcdefgh", 200, 12)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        big_list.nearest_many(keys, 10, workers=workers)
    finally:
        done.set()
        ticker.join()
    assert len(ticks) > 3


@pytest.mark.parametrize("workers", [1, 2])
def test_ctrl_c_stops_nearest_many_at_once(big_list, workers):
    # Some 10 s of work here, stopped 0.3 s in.
    keys = random_words(random.Random(13), "abcdefgh", 5000 * workers, 12)
    before = threads()
    # Python leaves SIGINT ignored when it started so, as under some CI.
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            big_list.nearest_many(keys, 10, workers=workers)
        elapsed = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, handler)
    assert elapsed < 3
    assert not threads_since(before)
