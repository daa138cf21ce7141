# SPDX-License-Identifier: MIT
"""wordmatch.dask.pairs on a LocalCluster of two worker processes gives what
WordList.pairs gives in one process, for lists, WordLists and bags in 1, 2
and 7 shards, with and without the shards' indexes; errors as nearest_many
reports them."""
import array
import random

import pytest

import wordmatch
from test_pairs import as_kind, model_pairs, near_words

try:
    import dask.bag as db
    import distributed

    from wordmatch.dask import pairs
except ImportError:
    distributed = None
pytestmark = pytest.mark.skipif(distributed is None, reason="needs python3-distributed")


@pytest.fixture(scope="module", params=["str", "bytes"])
def words(request):
    rng = random.Random(request.param)
    return as_kind(near_words(rng, "abcdeABCé", 260, 8), request.param)


# (words as, shards, options)
CASES = [
    pytest.param("list", 1, {"limit": 1}, id="list-1-shard"),
    pytest.param("list", 2, {"limit": 2, "ignore_case": True}, id="list-2-shards-index"),
    pytest.param("list", 7, {"limit": 0}, id="list-7-shards-index"),
    pytest.param("list", 7, {}, id="list-7-shards-thresholds"),
    pytest.param("wordlist", 2, {"limit": 3, "transpositions": True}, id="wordlist-past-bound"),
    pytest.param("wordlist", 7, {"limit": 1, "max_length": 4, "transpositions": True},
                 id="wordlist-7-shards-cut"),
    pytest.param("bag", None, {"limit": 2}, id="bag-own-partitions"),
    pytest.param("bag", 2, {"ignore_case": True}, id="bag-2-shards"),
    pytest.param("list", None, {"limit": 1}, id="list-default-shards"),
]


@pytest.mark.parametrize("words_as, shards, options", CASES)
def test_the_cluster_gives_what_one_process_gives(client, words, words_as, shards, options):
    given = {"list": words, "wordlist": wordmatch.WordList(words),
             "bag": db.from_sequence(words, npartitions=5)}[words_as]
    want = model_pairs(words, **options)
    assert pairs(given, client=client, shards=shards, **options) == want
    i, j, d = pairs(given, client=client, shards=shards, arrays=True, threads=2, **options)
    assert (i.typecode, j.typecode, d.typecode) == ("q", "q", "h")
    assert list(zip(i, j, d)) == want


def test_small_lists(client):
    assert pairs([], client=client, shards=3) == []
    assert pairs(["ab"], client=client, shards=3, limit=1) == []
    assert pairs(["ab", "ab", "ab"], client=client, shards=7, limit=0) == \
        [(0, 1, 0), (0, 2, 0), (1, 2, 0)]
    assert pairs(db.from_sequence(["ab", "b"], npartitions=2), client=client, arrays=True) == \
        (array.array("q", [0]), array.array("q", [1]), array.array("h", [1]))


def test_a_bag_of_few_words_is_paired_in_no_more_shards_than_its_words(client):
    # 40 shards of a bag of 3 words made 40 WordLists, 37 of them empty,
    # and 820 tasks between them; a list is cut in no more than its words.
    from wordmatch.dask import _bag_shards
    bag = db.from_sequence(["ab", "b", "abc", "", "x"], npartitions=5).filter(bool)
    bag = bag.filter(lambda w: w != "x")
    parts, starts = _bag_shards(client, bag, 40, drop_empty=True)
    assert starts == [0, 1, 2]
    assert client.gather(parts) == [wordmatch.WordList([w]) for w in ["ab", "b", "abc"]]
    parts, starts = _bag_shards(client, bag, None, drop_empty=True)
    assert len(parts) == len(starts) == 3 and starts[0] == 0
    assert _bag_shards(client, db.from_sequence([], npartitions=1), 8, drop_empty=True) == \
        ([], [])
    want = [(0, 1, 1), (0, 2, 1), (1, 2, 2)]
    for shards in (None, 2, 40):
        assert pairs(bag, client=client, shards=shards, limit=2) == want
        assert pairs(bag, client=client, shards=shards) == want
    assert pairs(db.from_sequence([], npartitions=1), client=client, shards=8, limit=1) == []
    assert pairs(db.from_sequence([""], npartitions=1), client=client, shards=8,
                 arrays=True) == (array.array("q"), array.array("q"), array.array("h"))


@pytest.mark.parametrize("call, error, match", [
    (lambda c: pairs(["a"], limit=-1, client=c), ValueError, r"^limit must be None or 0 to "),
    (lambda c: pairs(["a"], limit=1.5, client=c), TypeError, r"^limit "),
    (lambda c: pairs(["a"], max_length=0, client=c), ValueError, r"^max_length must be "),
    (lambda c: pairs(["a"], transpositions="yes", client=c), TypeError,
     r"^transpositions must be a bool, not str$"),
    (lambda c: pairs(["a"], arrays=1, client=c), TypeError, r"^arrays must be a bool, not int$"),
    (lambda c: pairs(["a"], threads=-1, client=c), ValueError,
     r"^threads must be 0 or more, not -1$"),
    (lambda c: pairs(["a"], shards=0, client=c), ValueError,
     r"^shards must be None or 1 or more, not 0$"),
    (lambda c: pairs(["a"], shards=True, client=c), TypeError,
     r"^shards must be None or an int, not bool$"),
    (lambda c: pairs(["a", b"b"], client=c), TypeError, r"^item 1 is bytes in a list of str$"),
    (lambda c: pairs(db.from_sequence(["a", "b", b"c"], npartitions=3), client=c), TypeError,
     r"^item 2 is bytes in a list of str$"),
    (lambda c: pairs("abc", client=c), TypeError, r"^words must be an iterable of words, not str$"),
    (lambda c: pairs(b"abc", client=c), TypeError,
     r"^words must be an iterable of words, not bytes$"),
])
def test_errors_name_what_is_wrong(client, call, error, match):
    with pytest.raises(error, match=match):
        call(client)
