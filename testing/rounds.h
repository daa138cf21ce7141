// SPDX-License-Identifier: MIT
// rounds.h: how many random cases a test draws.
#ifndef TESTING_ROUNDS_H_
#define TESTING_ROUNDS_H_

#include <cstdlib>

namespace testing_support {

// The rounds of a random comparison: full, unless WORDMATCH_TEST_ROUNDS (a
// percentage, 1 to 100) asks for fewer, as a build does whose tests repeat
// those another build has run in full (a sanitizer, an emulator). Never
// fewer than one; the first rounds, and so their seeds, stay the same.
inline int rounds(int full) {
  const char* percent = std::getenv("WORDMATCH_TEST_ROUNDS");
  if (percent == nullptr || *percent == '\0') return full;
  char* end = nullptr;
  const long p = std::strtol(percent, &end, 10);
  if (*end != '\0' || p < 1 || p >= 100) return full;
  const long n = static_cast<long>(full) * p / 100;
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace testing_support

#endif  // TESTING_ROUNDS_H_
