// SPDX-License-Identifier: MIT
// lanes.h: a key of at most 64 units against many words at once, each word
// in a 64-bit lane of a vector register (four in AVX2, two in SSE2 and
// NEON, one in portable C++), by the bit-vector algorithm, a column of the
// distance table a lane.
//
// The key is made once from its units, already read and folded as the
// reading says; the words are read as the reading says (bytes, or UTF-8
// characters as decode reads them, folded by fold_case, or A-Z alone for
// bytes) and measured by Levenshtein's distance or, with
// reading.transpositions, by the optimal string alignment distance.
//
// The AVX2 kernel's file includes this header: the rule for its inline
// functions is at the top of kernel.h.
#ifndef WORDMATCH_LANES_H_
#define WORDMATCH_LANES_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel.h"

namespace wordmatch::detail {

// The most units a lane key holds: one bit each in a 64-bit lane.
inline constexpr std::size_t LANE_KEY_UNITS = 64;

// A key's positions by unit: bit i for its unit i. About 2.8 KiB, plain
// data, to be kept in automatic storage or anywhere else.
struct LaneKey {
  // By a word's byte, for bytes, or by an ASCII character: the positions of
  // the key's unit it reads as (A-Z as a-z when case is folded). For
  // characters, bytes from 0x80 start a unit looked up among the others.
  std::uint64_t byte_masks[256];
  // The key's other units, each once, and their positions.
  char32_t other_units[LANE_KEY_UNITS];
  std::uint64_t other_masks[LANE_KEY_UNITS];
  int others;
  int size;  // n, the key's units
  bool characters;
  bool fold_case;
  bool transpositions;
};

// Makes key from units[0..n), read and folded as reading says.
// REQUIRES: n <= LANE_KEY_UNITS.
void make_lane_key(LaneKey& key, const char32_t* units, std::size_t n, Reading reading);

// The positions of the key's unit that a word's unit reads as, for a key
// read as characters: the unit decoded and folded as the key's reading says.
// Always inlined (kernel.h says why).
[[gnu::always_inline]] inline std::uint64_t unit_positions(const LaneKey& key, char32_t unit) {
  // Some characters past ASCII fold into it (KELVIN SIGN to k).
  if (unit < 128) return key.byte_masks[unit];
  for (int o = 0; o < key.others; ++o) {
    if (key.other_units[o] == unit) return key.other_masks[o];
  }
  return 0;
}

// The kernels lane_distances chooses among, by name for the tests: portable
// C++, one lane; SSE2 or NEON, two; AVX2, four, only for a CPU that has it.
void portable_lane_distances(const LaneKey& key, const std::string_view* words,
                             const std::uint16_t* at, const std::uint32_t* lengths,
                             std::size_t count, std::size_t limit, std::int16_t* distances,
                             std::uint64_t* hits);
#if WORDMATCH_BATCH
void vector_lane_distances(const LaneKey& key, const std::string_view* words,
                           const std::uint16_t* at, const std::uint32_t* lengths, std::size_t count,
                           std::size_t limit, std::int16_t* distances, std::uint64_t* hits);
#endif
#if WORDMATCH_AVX2
void avx2_lane_distances(const LaneKey& key, const std::string_view* words, const std::uint16_t* at,
                         const std::uint32_t* lengths, std::size_t count, std::size_t limit,
                         std::int16_t* distances, std::uint64_t* hits);
#endif

// For each i in 0..count: the distance d of words[at[i]], whose first
// lengths[i] units are read (its bytes past them are not), to the key;
// when d <= limit, sets bit at[i] % 64 of hits[at[i] / 64] and
// distances[at[i]] = d. Leaves every other bit and distance as it was.
// Each lane takes the next word once its own ends or cannot come back
// within the limit, so that no lane waits for another's longer word.
// REQUIRES: |key.size - lengths[i]| <= limit for each i; each
// words[at[i]] holds lengths[i] units at least; limit < 32768.
inline void lane_distances(const LaneKey& key, const std::string_view* words,
                           const std::uint16_t* at, const std::uint32_t* lengths, std::size_t count,
                           std::size_t limit, std::int16_t* distances, std::uint64_t* hits) {
#if WORDMATCH_AVX2
  if (avx2_chosen()) {
    avx2_lane_distances(key, words, at, lengths, count, limit, distances, hits);
    return;
  }
#endif
#if WORDMATCH_BATCH
  vector_lane_distances(key, words, at, lengths, count, limit, distances, hits);
#else
  portable_lane_distances(key, words, at, lengths, count, limit, distances, hits);
#endif
}

}  // namespace wordmatch::detail

#endif  // WORDMATCH_LANES_H_
