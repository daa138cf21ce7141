# SPDX-License-Identifier: MIT
"""The threads of this process, for tests that none is left behind; a
ticker for tests that a call lets other Python threads run; and Ctrl-C sent
to this process while a call runs."""

import os
import signal
import threading
import time

import pytest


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


def seconds_to_interrupt(call, after):
    """Sends this process SIGINT after seconds after while call() runs, which
    must raise KeyboardInterrupt for it; returns the seconds from the start
    of the call to its end."""
    # Python leaves SIGINT ignored when it started so, as under some CI.
    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(after, os.kill, (os.getpid(), signal.SIGINT))
    try:
        start = time.monotonic()
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            call()
        return time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, handler)
