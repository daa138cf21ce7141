#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the word character table of wordfind's word splitting from
Unicode's UnicodeData.txt: the code points of the general categories L*
(letters), M* (marks), Nd (decimal digits) and Pc (connector punctuation).

  make_word_chars.py UNICODEDATA_TXT OUTPUT_CPP

A range that the file gives as a First and a Last line holds every code point
between them. The table is two-level: the code point's high bits pick a block
of 256 bits, and blocks that are all one way share a block.
"""
import sys

BLOCK = 256
WORD_CATEGORIES = ("Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Pc")


def word_characters(path):
    chars = set()
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            code = int(fields[0], 16)
            word = fields[2] in WORD_CATEGORIES
            if fields[1].endswith(", First>"):
                first = code
                continue
            start = first if fields[1].endswith(", Last>") else code
            first = None
            if word:
                chars.update(range(start, code + 1))
    return chars


def main(source, output):
    chars = word_characters(source)
    end = (max(chars) // BLOCK + 1) * BLOCK
    blocks = [tuple([0] * (BLOCK // 64))]
    stage1 = []
    for start in range(0, end, BLOCK):
        words = []
        for w in range(BLOCK // 64):
            bits = 0
            for b in range(64):
                if start + 64 * w + b in chars:
                    bits |= 1 << b
            words.append(bits)
        block = tuple(words)
        if block not in blocks:
            blocks.append(block)
        stage1.append(blocks.index(block))
    with open(output, "w", encoding="utf-8") as out:
        out.write("// SPDX-License-Identifier: MIT\n")
        out.write("// Generated from UnicodeData.txt by\n")
        out.write("//   python3 match/unicode/make_word_chars.py UnicodeData.txt %s\n" % output.split("/")[-1])
        out.write("// Do not edit: CI regenerates it from Debian's unicode-data and compares.\n")
        out.write("#include <cstdint>\n\n")
        out.write('#include "word_chars.h"\n\n')
        out.write("namespace wordmatch::detail {\n")
        out.write("namespace {\n\n")
        out.write("// clang-format off\n")
        out.write("constexpr char32_t kWordEnd = 0x%X;\n" % end)
        out.write("constexpr int kWordBlock = %d;\n\n" % BLOCK)
        out.write("// The block of each run of %d code points below kWordEnd.\n" % BLOCK)
        out.write("constexpr unsigned char kWordBlocks[%d] = {\n" % len(stage1))
        for i in range(0, len(stage1), 16):
            out.write("    " + ", ".join(str(b) for b in stage1[i:i + 16]) + ",\n")
        out.write("};\n\n")
        out.write("// Each block's bits, the lowest code point in the lowest bit.\n")
        out.write("constexpr std::uint64_t kWordBits[%d][kWordBlock / 64] = {\n" % len(blocks))
        for block in blocks:
            out.write("    {" + ", ".join("0x%016X" % w for w in block) + "},\n")
        out.write("};\n")
        out.write("// clang-format on\n\n")
        out.write("}  // namespace\n\n")
        out.write("bool is_word_character(char32_t c) {\n")
        out.write("  if (c >= kWordEnd) return false;\n")
        out.write("  const std::uint64_t bits = kWordBits[kWordBlocks[c / kWordBlock]][c % kWordBlock / 64];\n")
        out.write("  return ((bits >> (c % 64)) & 1) != 0;\n")
        out.write("}\n\n")
        out.write("}  // namespace wordmatch::detail\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
