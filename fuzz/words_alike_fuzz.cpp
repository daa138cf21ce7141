// SPDX-License-Identifier: MIT
// Input: the first word, a NUL byte, the second word (up to the next NUL).
// Each word is cut to MAX_PAIR_WORD_LEN bytes, the longest the pair test takes.
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "full_matrix_distance.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\0'), input.size());
  constexpr auto kLongest = static_cast<std::size_t>(wordmatch::MAX_PAIR_WORD_LEN);
  const std::string first(input.substr(0, std::min(split, kLongest)));
  std::string_view rest = split < input.size() ? input.substr(split + 1) : std::string_view();
  const std::string second(rest.substr(0, std::min({rest.find('\0'), rest.size(), kLongest})));

  std::int16_t threshold = -1;
  std::int16_t distance = -1;
  const int alike = wordmatch::words_alike(first.c_str(), second.c_str(), threshold, distance);

  // The pair test, worked out directly: threshold and length test from the
  // full lengths, the distance over at most 40 bytes of each.
  const int la = static_cast<int>(first.size());
  const int lb = static_cast<int>(second.size());
  const int expected_threshold = (la + 2) / 4 + 1;
  FUZZ_CHECK(threshold == expected_threshold);
  if (std::abs(la - lb) > expected_threshold) {
    FUZZ_CHECK(distance == wordmatch::NO_DISTANCE);
    FUZZ_CHECK(alike == 0);
  } else {
    const int d = testing_support::full_matrix_distance(std::string_view(first).substr(0, 40),
                                                        std::string_view(second).substr(0, 40));
    FUZZ_CHECK(distance == d);
    FUZZ_CHECK(alike == (d <= expected_threshold ? 1 : 0));
  }
  return 0;
}
