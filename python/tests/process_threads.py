# SPDX-License-Identifier: MIT
"""The threads of this process, for tests that none is left behind."""

import os
import time


def threads():
    """The ids of this process's threads, Python's or not."""
    return set(os.listdir("/proc/self/task"))


def threads_since(before):
    """The threads started since before still there after a moment to end."""
    deadline = time.monotonic() + 1
    while (new := threads() - before) and time.monotonic() < deadline:
        time.sleep(0.01)
    return new
