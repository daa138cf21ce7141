#include "match.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace match {
namespace {

constexpr std::int16_t clamp_length(std::int16_t n) {
  return n < 0 ? std::int16_t{0} : (n > MAX_WORD_LEN ? MAX_WORD_LEN : n);
}

// Length of a word, scanning no further than MAX_WORD_LEN bytes.
std::int16_t bounded_length(const char* word) {
  return static_cast<std::int16_t>(strnlen(word, MAX_WORD_LEN));
}

// One row of the dynamic programme, updated in place. Before pass i, row[j]
// holds D(i-1, j). While column j is worked out, `run` holds D(i, j-1) and
// `diagonal` holds D(i-1, j-1), the old value of row[j-1]; only after that
// value has been read does row[j-1] receive D(i, j-1). This one-step lag is
// what lets a single row serve as both the previous and the current pass.
// REQUIRES: 0 <= ls, lt <= MAX_WORD_LEN. The library's own callers pass
// lengths clamped by construction and so call it directly, inlined.
inline std::int16_t row_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  std::int16_t row[MAX_WORD_LEN + 1];
  for (std::int16_t k = 0; k <= MAX_WORD_LEN; ++k) {
    row[k] = k;
  }

  // Columns go in pairs, after a lone first column when lt is odd, so that
  // the loop needs no tail. The pair loop counts a negative offset k up to 0
  // from the last column, which serves as the one index into both t and the
  // row: column lt + k + 1 reads byte t_end[k] and cells last[k], last[k + 1].
  const char* const t_end = t + lt;
  std::int16_t* const last = row + lt;
  const long first_pair = -static_cast<long>(lt & ~1);
  const bool odd = (lt & 1) != 0;
  for (std::int16_t i = 1; i <= ls; ++i) {
    const char c = s[i - 1];
    std::int16_t run = i;                              // D(i, 0)
    auto diagonal = static_cast<std::int16_t>(i - 1);  // D(i - 1, 0), as in row[0]
    const auto column = [&](long k) {
      const std::int16_t up = last[k + 1];
      // The least of run + 1, up + 1 and diagonal + cost. Neighbouring
      // values differ by at most 1, so equal bytes always keep the diagonal.
      std::int16_t least = up < run ? up : run;
      least = diagonal < least ? diagonal : least;
      last[k] = run;
      run = t_end[k] == c ? diagonal : static_cast<std::int16_t>(least + 1);
      diagonal = up;
    };
    if (odd) {
      column(-static_cast<long>(lt));
    }
    for (long k = first_pair; k != 0; k += 2) {
      column(k);
      column(k + 1);
    }
    row[lt] = run;
  }
  return row[lt];
}

}  // namespace

std::int16_t edit_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  assert(0 <= ls && ls <= MAX_WORD_LEN);
  assert(0 <= lt && lt <= MAX_WORD_LEN);
  return row_distance(s, t, clamp_length(ls), clamp_length(lt));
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
  const std::int16_t d = row_distance(first, second, clamp_length(la), clamp_length(lb));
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
    const std::int16_t d = row_distance(key, *entry, n, m);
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

}  // namespace match
