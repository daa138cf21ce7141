# SPDX-License-Identifier: MIT
"""The threads of this process, for tests that none is left behind, and a
ticker for tests that a call lets other Python threads run."""

import os
import threading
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


def ticks_while(call):
    """How often another Python thread ticked, once a millisecond, while
    call() ran: only a call that lets go of the GIL gives it the time."""
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        call()
    finally:
        done.set()
        ticker.join()
    return len(ticks)
