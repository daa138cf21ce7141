// SPDX-License-Identifier: MIT
#include <wordmatch/match.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "kernel.h"

namespace wordmatch {
namespace {

constexpr std::int16_t clamp_length(std::int16_t n) {
  return n < 0 ? std::int16_t{0} : (n > MAX_WORD_LEN ? MAX_WORD_LEN : n);
}

// Length of a word, scanning no further than MAX_WORD_LEN bytes.
std::int16_t bounded_length(const char* word) {
  return static_cast<std::int16_t>(strnlen(word, MAX_WORD_LEN));
}

}  // namespace

std::int16_t edit_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  assert(0 <= ls && ls <= MAX_WORD_LEN);
  assert(0 <= lt && lt <= MAX_WORD_LEN);
  return detail::kernel_distance(s, t, clamp_length(ls), clamp_length(lt));
}

std::int16_t words_alike(const char* first, const char* second, std::int16_t& threshold,
                         std::int16_t& distance) {
  const auto la = static_cast<std::int16_t>(std::strlen(first));
  const auto lb = static_cast<std::int16_t>(std::strlen(second));
  assert(la <= MAX_PAIR_WORD_LEN && lb <= MAX_PAIR_WORD_LEN);

  threshold = match_threshold(la);
  distance = NO_DISTANCE;
  if (std::abs(la - lb) > threshold) {
    return 0;
  }
  const std::int16_t d = detail::kernel_distance(first, second, clamp_length(la), clamp_length(lb));
  distance = d;
  return d <= threshold ? 1 : 0;
}

std::int16_t best_matches(const char* key, const char* const* list, const char** out_words,
                          std::int16_t* out_distances, std::int16_t max, std::int16_t& threshold) {
  const std::int16_t n = bounded_length(key);
  const std::int16_t t = match_threshold(n);
  threshold = t;

  std::int16_t count = 0;
  for (const char* const* entry = list; (*entry)[0] != '\0'; ++entry) {
    const std::int16_t m = bounded_length(*entry);
    if (std::abs(n - m) > t) {
      continue;
    }
    const std::int16_t d = detail::kernel_distance(key, *entry, n, m);
    if (d > t) {
      continue;
    }
    // Behind every held entry of equal distance, so ties keep list order.
    std::int16_t p = 0;
    while (p < count && out_distances[p] <= d) {
      ++p;
    }
    if (p == count && p >= max - 1) {
      continue;
    }
    const int last = count < max - 1 ? count : max - 1;
    for (int j = last - 1; j >= p; --j) {
      out_words[j + 1] = out_words[j];
      out_distances[j + 1] = out_distances[j];
    }
    out_words[p] = *entry;
    out_distances[p] = d;
    if (count < max) {
      ++count;
    }
  }
  return count;
}

}  // namespace wordmatch
