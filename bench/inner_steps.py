#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts the instructions of the vector kernels' inner loops in a disassembly.

  objdump -d --no-show-raw-insn -C LIBRARY | inner_steps.py

Prints one line per innermost loop (a branch back to an earlier address,
around no other) of the wavefront and batch kernels, once for each size: the
kernel, the loop's instructions, its byte compares (pcmpeqb on x86-64, cmeq
on AArch64), each of which works out sixteen cells, and instructions per
compare: what a step of sixteen cells takes.
"""
import re
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$")
COMPARE = re.compile(r"^(pcmpeqb|cmeq)$")


def main():
    functions = []
    for line in sys.stdin:
        m = FUNCTION.match(line.rstrip("\n"))
        if m:
            functions.append((m.group(1), []))
            continue
        m = INSTRUCTION.match(line)
        if m and functions:
            functions[-1][1].append((int(m.group(1), 16), m.group(2), m.group(3)))
    seen = set()
    for name, code in functions:
        # The 16-lane kernels only: SSE2 and NEON, not AVX2's 32 lanes.
        if not re.search(r"wavefront::|batch::(\(anonymous namespace\)::)?(sweep|run_batch)", name):
            continue
        if "Avx2" in name:
            continue
        addresses = [a for a, _, _ in code]
        loops = []  # (first index, last index)
        for i, (address, mnemonic, operands) in enumerate(code):
            if not (mnemonic.startswith("j") or mnemonic.startswith("b")):
                continue
            target = re.search(r"(?:^|[ ,])([0-9a-f]+) <", operands)
            if not target:
                continue
            to = int(target.group(1), 16)
            if to < address and to in addresses:
                loops.append((addresses.index(to), i))
        kind = re.search(r"(wavefront|batch)::", name).group(1)
        for first, last in loops:
            # Innermost loops only: those that hold no other loop.
            if any(f >= first and l <= last and (f, l) != (first, last) for f, l in loops):
                continue
            body = code[first:last + 1]
            compares = sum(1 for _, m, _ in body if COMPARE.match(m))
            if compares and (kind, len(body), compares) not in seen:
                seen.add((kind, len(body), compares))
                print(f"{kind}\t{len(body)}\t{compares}\t{len(body) / compares:.1f}")


if __name__ == "__main__":
    main()
