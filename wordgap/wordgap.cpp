// SPDX-License-Identifier: MIT
#include "wordgap.h"

#include <wordmatch/match.h>

#include <cstring>

#include "cli.h"

namespace wordgap {
namespace {

// Checks the argument count, then both word lengths, before calling the matcher, so `run` reads
// argv[1] and argv[2] only when they exist and compares only words that pass this inclusive limit:
// 32765 bytes are accepted, 32766 refused.
bool fits_pair_test(const char* word) {
  return std::strlen(word) <= static_cast<std::size_t>(wordmatch::MAX_PAIR_WORD_LEN);
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out) {
  std::fputs("Returns 'Levenstein Distance' of two strings on command line.\n", out);
  if (argc < 3) {
    std::fputs("Error, not enough arguments\n", out);
    std::fputs("Usage: WORDGAP str1 str2\n\n", out);
    return cli::exit_usage;
  }
  const char* str1 = argv[1];
  const char* str2 = argv[2];
  if (!fits_pair_test(str1) || !fits_pair_test(str2)) {
    std::fprintf(out, "Error, words are limited to %d characters\n", wordmatch::MAX_PAIR_WORD_LEN);
    return cli::exit_usage;
  }

  std::fprintf(out, "Determining Distance for %s and %s.\n", str1, str2);
  std::fprintf(out, "Length is limited to %d characters.\n", wordmatch::MAX_WORD_LEN);
  std::int16_t threshold = 0;
  std::int16_t distance = 0;
  // Sets threshold and distance, so it must come before the line that prints them. Words that are
  // not alike are a normal result and still return exit_ok.
  const bool alike = wordmatch::words_alike(str1, str2, threshold, distance) != 0;
  std::fprintf(out, "Words are %salike, L Distance is %d, Threshold was %d.\n", alike ? "" : "not ",
               distance, threshold);
  return cli::exit_ok;
}

}  // namespace wordgap
