#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the simple case folding table of the list search from Unicode's
CaseFolding.txt: the mappings of status C and S, one character to one.

  make_case_fold.py CASEFOLDING_TXT OUTPUT_CPP

The table is two-level: the code point's high bits pick a block of 128
deltas, and blocks without a mapping share the block of zeros.
"""
import sys

BLOCK = 128


def mappings(path):
    with open(path, encoding="utf-8") as f:
        version = f.readline().strip("# \n")
        fold = {}
        for line in f:
            fields = [x.strip() for x in line.split("#", 1)[0].split(";")]
            if len(fields) >= 3 and fields[1] in ("C", "S"):
                fold[int(fields[0], 16)] = int(fields[2], 16)
    return version, fold


def main(source, output):
    version, fold = mappings(source)
    end = (max(fold) // BLOCK + 1) * BLOCK
    blocks = [tuple([0] * BLOCK)]
    stage1 = []
    for start in range(0, end, BLOCK):
        block = tuple(fold.get(c, c) - c for c in range(start, start + BLOCK))
        if block not in blocks:
            blocks.append(block)
        stage1.append(blocks.index(block))
    with open(output, "w", encoding="utf-8") as out:
        out.write("// SPDX-License-Identifier: MIT\n")
        out.write("// Generated from %s by\n" % version)
        out.write("//   python3 match/unicode/make_case_fold.py CaseFolding.txt %s\n" % output.split("/")[-1])
        out.write("// Do not edit: CI regenerates it from Debian's unicode-data and compares.\n")
        out.write('#include "text.h"\n\n')
        out.write("namespace wordmatch::detail {\n")
        out.write("namespace {\n\n")
        out.write("// clang-format off\n")
        out.write("constexpr char32_t kFoldEnd = 0x%X;\n" % end)
        out.write("constexpr int kFoldBlock = %d;\n\n" % BLOCK)
        out.write("// The block of each run of %d code points below kFoldEnd.\n" % BLOCK)
        out.write("constexpr unsigned char kFoldBlocks[%d] = {\n" % len(stage1))
        for i in range(0, len(stage1), 16):
            out.write("    " + ", ".join(str(b) for b in stage1[i:i + 16]) + ",\n")
        out.write("};\n\n")
        out.write("// What each block adds to its code points.\n")
        out.write("constexpr int kFoldDeltas[%d][kFoldBlock] = {\n" % len(blocks))
        for block in blocks:
            out.write("    {\n")
            for i in range(0, BLOCK, 8):
                out.write("        " + ", ".join(str(d) for d in block[i:i + 8]) + ",\n")
            out.write("    },\n")
        out.write("};\n")
        out.write("// clang-format on\n\n")
        out.write("}  // namespace\n\n")
        out.write("char32_t fold_case(char32_t c) {\n")
        out.write("  if (c >= kFoldEnd) return c;\n")
        out.write("  return static_cast<char32_t>(static_cast<int>(c) +\n")
        out.write("                               kFoldDeltas[kFoldBlocks[c / kFoldBlock]][c % kFoldBlock]);\n")
        out.write("}\n\n")
        out.write("}  // namespace wordmatch::detail\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
