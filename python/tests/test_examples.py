# SPDX-License-Identifier: MIT
"""examples/dask_nearest.py: what it prints on a LocalCluster, and one line
on standard error with status 2 for a file it cannot read or a scheduler it
cannot reach; README's dedupe of examples/names.csv prints what README shows."""
import os
import subprocess
import sys

import pytest

import wordmatch

try:
    import distributed
except ImportError:
    distributed = None
needs_dask = pytest.mark.skipif(distributed is None, reason="needs python3-distributed")

EXAMPLE = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "examples",
                       "dask_nearest.py")
KEYS = ["recieve", "seperate", "Definately"]
WORDS = ["receive", "separate", "definitely", "sever", "deceive"]


@pytest.fixture
def files(tmp_path):
    keys, words = tmp_path / "keys.txt", tmp_path / "words.txt"
    keys.write_text("".join(k + "\n" for k in KEYS), encoding="utf-8")
    words.write_text("".join(w + "\n" for w in WORDS), encoding="utf-8")
    return str(keys), str(words), str(tmp_path / "missing.txt")


def run_example(*args, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, EXAMPLE, *args], env=env, capture_output=True,
                          text=True, timeout=timeout)


@needs_dask
@pytest.mark.parametrize("options, k, ignore_case, transpositions", [
    (["--workers", "1", "-n", "2"], 2, False, False),
    (["--workers", "1", "--bag", "--shards", "2", "-i", "-n", "0"], None, True, False),
    (["--workers", "1", "--transpositions", "-i", "-n", "0"], None, True, True),
])
def test_it_prints_what_nearest_many_finds(files, options, k, ignore_case, transpositions):
    keys, words, _ = files
    done = run_example(*options, keys, words)
    # Dask may warn on standard error of what it finds about the machine.
    assert done.returncode == 0, done.stderr
    found = wordmatch.WordList(WORDS).nearest_many(KEYS, k, ignore_case=ignore_case,
                                                   transpositions=transpositions)
    assert done.stdout == "".join("%s\t%s\t%d\n" % (key, word, d)
                                  for key, hits in zip(KEYS, found) for word, d, _ in hits)


@pytest.mark.parametrize("which, options, says", [
    ("keys", [], "missing.txt: No such file or directory"),
    ("list", [], "missing.txt: No such file or directory"),
    ("list", ["--bag"], "missing.txt: No such file or directory"),
    ("folder", [], ": Is a directory"),
    pytest.param("scheduler", ["--scheduler", "tcp://127.0.0.1:1", "--timeout", "1"],
                 "cannot reach the scheduler: ", marks=needs_dask),
    pytest.param("scheduler", ["--scheduler", "nowhere://x"], "cannot reach the scheduler: ",
                 marks=needs_dask),
])
def test_an_error_is_one_line_and_status_2(files, which, options, says):
    keys, words, missing = files
    given = {"keys": [missing, words], "list": [keys, missing],
             "folder": [os.path.dirname(keys), words], "scheduler": [keys, words]}[which]
    done = run_example(*options, *given)
    assert (done.returncode, done.stdout, len(done.stderr.splitlines())) == (2, "", 1), \
        done.stderr
    assert done.stderr.startswith("dask_nearest.py: ") and says in done.stderr


README = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "README.md")


def readme_blocks():
    """The fenced blocks of README.md, as (language, text)."""
    blocks, language, text = [], None, []
    with open(README, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                if language is None:
                    language, text = line[3:].strip(), []
                else:
                    blocks.append((language, "".join(text)))
                    language = None
            elif language is not None:
                text.append(line)
    return blocks


def test_the_readme_dedupe_of_a_csv_prints_what_it_shows():
    blocks = readme_blocks()
    at = next(i for i, (language, text) in enumerate(blocks)
              if language == "python" and "examples/names.csv" in text)
    code, shown = blocks[at][1], blocks[at + 1]
    assert shown[0] == "text"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=60, cwd=os.path.dirname(README))
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown[1]
