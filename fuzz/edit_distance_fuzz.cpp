// SPDX-License-Identifier: MIT
// Input: a byte for ls, a byte for lt (each taken modulo 41), then the bytes
// of s and of t. Each word lies in a heap block of exactly its length, so a
// read past it is a finding. edit_distance runs the kernel the build chose;
// the portable row is checked beside it.
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"
#include "fuzz_check.h"
#include "kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t ls = data[0] % (wordmatch::MAX_WORD_LEN + 1);
  std::size_t lt = data[1] % (wordmatch::MAX_WORD_LEN + 1);
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t available = size - 2;
  ls = std::min(ls, available);
  lt = std::min(lt, available - ls);
  const std::vector<char> s(bytes, bytes + ls);
  const std::vector<char> t(bytes + ls, bytes + ls + lt);

  const auto ls16 = static_cast<std::int16_t>(ls);
  const auto lt16 = static_cast<std::int16_t>(lt);
  const int d = wordmatch::edit_distance(s.data(), t.data(), ls16, lt16);
  const int model = testing_support::full_matrix_distance(std::string_view(s.data(), ls),
                                                          std::string_view(t.data(), lt));
  FUZZ_CHECK(d == model);
  FUZZ_CHECK(wordmatch::detail::scalar_row_distance(s.data(), t.data(), ls16, lt16) == model);
  FUZZ_CHECK(wordmatch::edit_distance(t.data(), s.data(), lt16, ls16) == d);
  FUZZ_CHECK(d >= std::abs(static_cast<int>(ls) - static_cast<int>(lt)));
  FUZZ_CHECK(d <= static_cast<int>(std::max(ls, lt)));
  return 0;
}
