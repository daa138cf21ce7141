// SPDX-License-Identifier: MIT
// The portable kernel: one row of the dynamic programme, updated in place.
#include <wordmatch/match.h>

#include <algorithm>

#include "kernel.h"

namespace wordmatch::detail {

// Before pass i, row[j] holds D(i-1, j). While column j is worked out, `run`
// holds D(i, j-1) and `diagonal` holds D(i-1, j-1), the old value of
// row[j-1]; only after that value has been read does row[j-1] receive
// D(i, j-1). This one-step lag is what lets a single row serve as both the
// previous and the current pass.
std::int16_t scalar_row_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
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

namespace {

// The optimal string alignment distance of s[0..ls) and t[0..lt), in three
// rows, D(i - 2, ·), D(i - 1, ·) and D(i, ·), as the swap term reads the
// cell two passes and two columns back. Every term is taken at every cell:
// the shortcut of the row above, that equal bytes keep the diagonal, rests
// on neighbouring cells differing by at most 1, which is not shown here for
// this distance.
int swap_row_distance(const char* s, const char* t, int ls, int lt) {
  std::int16_t rows[3][MAX_WORD_LEN + 1];
  std::int16_t* older = rows[0];  // D(i - 2, ·)
  std::int16_t* last = rows[1];   // D(i - 1, ·)
  std::int16_t* row = rows[2];    // D(i, ·)
  for (int j = 0; j <= lt; ++j) last[j] = static_cast<std::int16_t>(j);
  for (int i = 1; i <= ls; ++i) {
    const char c = s[i - 1];
    row[0] = static_cast<std::int16_t>(i);
    for (int j = 1; j <= lt; ++j) {
      int d = std::min(last[j], row[j - 1]) + 1;
      d = std::min(d, last[j - 1] + (t[j - 1] == c ? 0 : 1));
      if (i > 1 && j > 1 && t[j - 2] == c && t[j - 1] == s[i - 2]) {
        d = std::min(d, older[j - 2] + 1);
      }
      row[j] = static_cast<std::int16_t>(d);
    }
    std::int16_t* const free = older;
    older = last;
    last = row;
    row = free;
  }
  return last[lt];
}

template <bool kSwaps, class Word>
int chunk_distances_one_by_one(const char* key, int n, int limit, const Word* words, int count,
                               std::uint8_t* distances, std::uint64_t* hits,
                               const MappedKey* map = nullptr) {
  std::fill(hits, hits + CHUNK_WORDS / 64, 0);
  const LengthTest length_test(n, limit);
  int i = 0;
  for (; i < count; ++i) {
    bool as_is = true;
    const int m = map != nullptr ? map->measure(words[i], as_is) : clamped_bytes(words[i]);
    if (ends_list(words[i], m)) break;
    if (!length_test.passes(m)) continue;
    unsigned char units[MAX_WORD_LEN];
    if (!as_is) map->write(words[i], units);
    const char* t = as_is ? word_data(words[i]) : reinterpret_cast<const char*>(units);
    const int d = kSwaps ? swap_row_distance(key, t, n, m)
                         : scalar_row_distance(key, t, static_cast<std::int16_t>(n),
                                               static_cast<std::int16_t>(m));
    if (d <= limit) {
      distances[i] = static_cast<std::uint8_t>(d);
      hits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
  return i;
}

// The chunk kernel with the distance chosen once for all its words.
template <class Word>
int chunk_distances_chosen(const char* key, int n, int limit, const Word* words, int count,
                           std::uint8_t* distances, std::uint64_t* hits, const MappedKey* map,
                           bool transpositions) {
  if (transpositions) {
    return chunk_distances_one_by_one<true>(key, n, limit, words, count, distances, hits, map);
  }
  return chunk_distances_one_by_one<false>(key, n, limit, words, count, distances, hits, map);
}

}  // namespace

int scalar_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                           std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
  return chunk_distances_chosen(key, n, limit, words, count, distances, hits, nullptr,
                                transpositions);
}

int scalar_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           bool transpositions) {
  return chunk_distances_chosen(key, n, limit, words, count, distances, hits, nullptr,
                                transpositions);
}

int scalar_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map, bool transpositions) {
  return chunk_distances_chosen(key, n, limit, words, count, distances, hits, &map, transpositions);
}

}  // namespace wordmatch::detail
