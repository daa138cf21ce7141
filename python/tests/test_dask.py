# SPDX-License-Identifier: MIT
"""The Dask recipe on a LocalCluster of two worker processes gives what
nearest_many gives in one process."""
import os
import random
import sys

import pytest

import wordmatch

distributed = pytest.importorskip("distributed")
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
import dask_nearest  # noqa: E402


def test_the_cluster_gives_what_one_process_gives():
    rng = random.Random(5)
    words = ["".join(rng.choice("abcdé") for _ in range(rng.randint(1, 8))) for _ in range(5000)]
    keys = ["".join(rng.choice("abcdé") for _ in range(rng.randint(1, 8))) for _ in range(300)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            found = dask_nearest.nearest_on_cluster(client, words, keys, k=5, partitions=7)
    assert found == wordmatch.WordList(words).nearest_many(keys, 5)
