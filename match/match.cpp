// SPDX-License-Identifier: MIT
#include <wordmatch/match.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "kernel.h"
#include "text.h"

namespace wordmatch {
namespace {

constexpr std::int16_t clamp_length(std::int16_t n) {
  return n < 0 ? std::int16_t{0} : (n > MAX_WORD_LEN ? MAX_WORD_LEN : n);
}

// The ranking step of best_matches for a passing entry at distance d: sorted
// insertion behind equal distances, with the max - 1 append rule.
void rank_entry(const char* word, std::int16_t d, const char** out_words,
                std::int16_t* out_distances, std::int16_t max, std::int16_t& count) {
  std::int16_t p = 0;
  while (p < count && out_distances[p] <= d) {
    ++p;
  }
  if (p == count && p >= max - 1) {
    return;
  }
  const int last = count < max - 1 ? count : max - 1;
  for (int j = last - 1; j >= p; --j) {
    out_words[j + 1] = out_words[j];
    out_distances[j + 1] = out_distances[j];
  }
  out_words[p] = word;
  out_distances[p] = d;
  if (count < max) {
    ++count;
  }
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

// Both searches go a chunk at a time: the chunk kernel measures and
// length-tests the words and works out the distances of those that pass, and
// these then go through the ranking step in list order, so that the result is
// that of one word after another.
std::int16_t best_matches(const char* key, const char* const* list, const char** out_words,
                          std::int16_t* out_distances, std::int16_t max, std::int16_t& threshold) {
  const auto n = static_cast<std::int16_t>(detail::clamped_bytes(key));
  const std::int16_t t = match_threshold(n);
  threshold = t;

  std::int16_t count = 0;
  std::uint8_t distances[detail::CHUNK_WORDS];
  std::uint64_t hits[detail::CHUNK_WORDS / 64];
  for (const char* const* chunk = list;; chunk += detail::CHUNK_WORDS) {
    const int size =
        detail::chunk_distances(key, n, t, chunk, detail::CHUNK_WORDS, distances, hits, false);
    detail::for_each_hit(hits, [&](int i) {
      rank_entry(chunk[i], distances[i], out_words, out_distances, max, count);
    });
    if (size < detail::CHUNK_WORDS) {
      return count;
    }
  }
}

}  // namespace wordmatch

#if WORDMATCH_AVX2
namespace wordmatch::detail {

std::atomic<int> g_avx2_chosen{0};

bool cpu_has_avx2() {
  // The checks may run before the constructors that would set up what they
  // read, from another object's constructor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

bool choose_avx2() {
  const char* vectors = std::getenv("WORDMATCH_VECTORS");
  return cpu_has_avx2() && (vectors == nullptr || std::strcmp(vectors, "sse2") != 0);
}

}  // namespace wordmatch::detail
#endif
