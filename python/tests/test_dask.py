# SPDX-License-Identifier: MIT
"""wordmatch.dask on a LocalCluster of two worker processes gives what
nearest_many gives in one process, keys and words as lists or bags, the list
whole or in shards; without Dask, importing it says what to install."""
import os
import random
import subprocess
import sys
import textwrap

import pytest

import wordmatch

try:
    import dask.bag as db
    import distributed

    from wordmatch.dask import nearest_many
except ImportError:
    distributed = None
needs_dask = pytest.mark.skipif(distributed is None, reason="needs python3-distributed")


def random_words(rng, alphabet, count):
    """Short words, some of them past 40 units, and copies of earlier ones
    with one unit changed or two adjacent ones swapped, so that keys have
    near words; str or bytes, as alphabet is."""
    def unit():
        i = rng.randrange(len(alphabet))
        return alphabet[i:i + 1]

    words = []
    for _ in range(count):
        if words and rng.random() < 0.3:
            w = rng.choice(words)
            at = rng.randrange(len(w) + 1)
            if rng.random() < 0.5:
                words.append(w[:at] + unit() + w[at + 1:])
            else:
                words.append(w[:at] + w[at + 1:at + 2] + w[at:at + 1] + w[at + 2:])
        else:
            n = rng.randint(38, 46) if rng.random() < 0.1 else rng.randint(0, 7)
            words.append(alphabet[:0].join(unit() for _ in range(n)))
    return words


@pytest.fixture(scope="module")
def text():
    rng = random.Random(30)
    return random_words(rng, "abAé", 60), random_words(rng, "abAé", 700)


# (keys as, words as, shards, partitions, options)
CASES = [
    pytest.param("list", "list", None, None, {}, id="list-whole"),
    pytest.param("list", "list", 2, 3, {"k": None}, id="list-2-shards-all"),
    pytest.param("list", "list", 7, None, {"ignore_case": True}, id="list-7-shards-ignore-case"),
    pytest.param("list", "wordlist", 7, 5, {"max_length": 40, "k": 3}, id="wordlist-7-shards-cut"),
    pytest.param("bag", "list", 2, None, {"limit": 2, "k": 4}, id="bag-keys-2-shards"),
    pytest.param("bag", "list", None, 5, {"k": None, "max_length": 40}, id="bag-keys-parted"),
    pytest.param("list", "bag", None, None, {"k": None, "ignore_case": True}, id="bag-words"),
    pytest.param("bag", "bag", 3, 2, {"k": 1, "max_length": 40}, id="bags-resharded"),
    pytest.param("list", "list", 7, 3, {"k": None, "transpositions": True},
                 id="list-7-shards-transpositions"),
    pytest.param("bag", "bag", 3, None, {"k": 2, "transpositions": True, "ignore_case": True,
                                         "max_length": 40}, id="bags-transpositions"),
    pytest.param("list", "list", 7, 3, {"k": None, "min_similarity": 0.6},
                 id="list-7-shards-min-similarity"),
    pytest.param("bag", "bag", 3, None, {"k": 3, "min_similarity": 0.8, "ignore_case": True},
                 id="bags-min-similarity"),
]


@needs_dask
@pytest.mark.parametrize("keys_as, words_as, shards, partitions, options", CASES)
def test_the_cluster_gives_what_one_process_gives(client, text, keys_as, words_as, shards,
                                                  partitions, options):
    keys, words = text
    given_keys = db.from_sequence(keys, npartitions=4) if keys_as == "bag" else keys
    given_words = {"list": words, "wordlist": wordmatch.WordList(words),
                   "bag": db.from_sequence(words, npartitions=6)}[words_as]
    found = nearest_many(given_keys, given_words, client=client, shards=shards,
                         partitions=partitions, **options)
    assert found == wordmatch.WordList(words).nearest_many(keys, **options)


@needs_dask
def test_bytes_in_shards_of_a_bag(client):
    rng = random.Random(31)
    keys, words = random_words(rng, b"ab\xff", 40), random_words(rng, b"ab\xff", 300)
    found = nearest_many(keys, db.from_sequence(words, npartitions=5), 3, threads=2)
    assert found == wordmatch.WordList(words).nearest_many(keys, 3)


# abcd is at 9; abce, abcf, xbcd and abc, each one edit away, at 1, 5, 6 and
# 12. In shards of two, 5 ends one shard and 6 starts the next.
TIES = ["zzzzzz", "abce", "qqqqqq", "wwwwww", "eeeeee", "abcf", "xbcd",
        "rrrrrr", "tttttt", "abcd", "yyyyyy", "uuuuuu", "abc", "iiiiii"]


@needs_dask
@pytest.mark.parametrize("k, indexes", [(3, [9, 1, 5]), (4, [9, 1, 5, 6]),
                                        (None, [9, 1, 5, 6, 12])])
@pytest.mark.parametrize("words_as", ["list", "bag"])
def test_ties_across_shard_edges_keep_index_order(client, k, indexes, words_as):
    words = TIES if words_as == "list" else db.from_sequence(TIES, npartitions=7)
    found = nearest_many(["abcd"], words, k, client=client, shards=7)
    assert [i for _, _, i in found[0]] == indexes
    assert found == wordmatch.WordList(TIES).nearest_many(["abcd"], k)


@needs_dask
@pytest.mark.parametrize("transpositions, indexes", [(False, [1, 4, 0]), (True, [0, 1, 3])])
def test_transpositions_reach_the_workers(client, transpositions, indexes):
    # recieve is one edit from relieve and recieves, and one swap from receive
    # and rceieve, which the shards hold apart; two edits without swaps.
    words = ["receive", "relieve", "zzzzzz", "rceieve", "recieves"]
    found = nearest_many(["recieve"], words, 3, client=client, shards=2,
                         transpositions=transpositions)
    assert [i for _, _, i in found[0]] == indexes
    assert found == wordmatch.WordList(words).nearest_many(["recieve"], 3,
                                                          transpositions=transpositions)


@needs_dask
@pytest.mark.parametrize("call, error, match", [
    (lambda c: nearest_many(["a"], ["a"], -1, client=c), ValueError, r"^k must be None or 0 "),
    (lambda c: nearest_many(["a"], ["a"], limit=1.5, client=c), TypeError, r"^limit "),
    (lambda c: nearest_many(["a"], ["a"], transpositions="yes", client=c), TypeError,
     r"^transpositions must be a bool, not str$"),
    (lambda c: nearest_many(["a"], ["a"], limit=1, min_similarity=0.5, client=c), ValueError,
     r"^limit and min_similarity cannot both be given$"),
    (lambda c: nearest_many(["a"], ["a"], min_similarity="high", client=c), TypeError,
     r"^min_similarity must be None or a number, not str$"),
    (lambda c: nearest_many(["a"], ["a"], threads=-1, client=c), ValueError,
     r"^threads must be 0 or more, not -1$"),
    (lambda c: nearest_many(["a"], ["a"], threads=None, client=c), TypeError,
     r"^threads must be an int, not NoneType$"),
    (lambda c: nearest_many(["a"], ["a"], shards=0, client=c), ValueError,
     r"^shards must be None or 1 or more, not 0$"),
    (lambda c: nearest_many(["a"], ["a"], partitions=True, client=c), TypeError,
     r"^partitions must be None or an int, not bool$"),
    (lambda c: nearest_many(["a"], ["a", b"b"], client=c), TypeError,
     r"^item 1 is bytes in a list of str$"),
    (lambda c: nearest_many(["a"], db.from_sequence(["a", "b", b"c"], npartitions=3), client=c),
     TypeError, r"^item 2 is bytes in a list of str$"),
    (lambda c: nearest_many([b"a"], ["a", "b"], shards=2, client=c), TypeError,
     r"^the key is bytes, the list's words str$"),
    (lambda c: nearest_many("abc", ["abc"], client=c), TypeError,
     r"^keys must be an iterable of words, not str$"),
    (lambda c: nearest_many([b"a"], b"abc", client=c), TypeError,
     r"^words must be an iterable of words, not bytes$"),
    (lambda c: nearest_many(["a"], "abc", shards=2, client=c), TypeError, r"^words .* str$"),
])
def test_errors_name_what_is_wrong(client, call, error, match):
    with pytest.raises(error, match=match):
        call(client)


def run_python(code):
    """What code prints in a python3 of its own, with this one's path."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120, check=True)
    return done.stdout


def test_without_dask_the_import_names_the_package():
    out = run_python("""
        import sys

        class HideDask:
            def find_spec(self, name, path=None, target=None):
                if name.partition(".")[0] in ("dask", "distributed"):
                    raise ModuleNotFoundError("No module named %r" % name, name=name)

        sys.meta_path.insert(0, HideDask())
        import wordmatch
        print(wordmatch.nearest("ab", ["ab"]))
        try:
            import wordmatch.dask
        except ImportError as error:
            print(error)
    """)
    found, message = out.splitlines()
    assert found == "[('ab', 0, 0)]"
    assert "python3-distributed" in message


@needs_dask
def test_without_a_client_it_says_how_to_start_one():
    out = run_python("""
        from wordmatch.dask import nearest_many
        try:
            nearest_many(["a"], ["a"])
        except ValueError as error:
            print(error)
    """)
    assert "no Dask client" in out and "LocalCluster" in out
