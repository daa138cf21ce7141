#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A word list and keys recoded to one byte a character, for what searching
in characters costs over searching in bytes (bench/run.sh).

  one_byte.py LIST OUT KEY...   writes LIST recoded to OUT and prints each KEY
                                recoded, a line each

LIST is read as UTF-8, a stray byte kept as a character of its own
(surrogateescape). Every distinct character of the list and the keys gets
a byte of its own: ASCII keeps its own, the others take the bytes 0x80 and
up, then the ASCII ones no character took. Newline and carriage return stay
as they are and no character takes their bytes, nor NUL (wordfind takes a
file with a NUL byte for binary), so the lines are the same lines.
"""
import sys


def recoding(chars):
    """A byte for each character of chars."""
    kept = {"\n": 10, "\r": 13}
    table = {c: ord(c) for c in chars if c not in kept and 0 < ord(c) < 0x80}
    free = [b for b in list(range(0x80, 0x100)) + list(range(1, 0x80))
            if b not in (10, 13) and b not in table.values()]
    others = sorted(c for c in chars if c not in kept and c not in table)
    if len(others) > len(free):
        sys.exit("one_byte.py: %d characters, more than a byte can tell apart" % (len(table) + len(others)))
    table.update(zip(others, free))
    table.update(kept)
    return table


def main(list_path, out_path, keys):
    with open(list_path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    table = recoding(set(text).union(*keys))
    with open(out_path, "wb") as f:
        f.write(bytes(table[c] for c in text))
    out = sys.stdout.buffer
    for key in keys:
        out.write(bytes(table[c] for c in key) + b"\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
