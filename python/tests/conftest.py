# SPDX-License-Identifier: MIT
"""One LocalCluster of two worker processes for every test module that asks
for a client, started once for the session."""
import pytest

try:
    import distributed
except ImportError:
    distributed = None


@pytest.fixture(scope="session")
def client():
    if distributed is None:
        pytest.skip("needs python3-distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c
