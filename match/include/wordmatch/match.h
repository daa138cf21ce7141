// SPDX-License-Identifier: MIT
// <wordmatch/match.h>: edit distance, match threshold, pair test and ranked
// search of words. Self-contained; C++17 or later.
//
// A word is a NUL-terminated byte string; bytes are compared as exact 8-bit
// values (case matters, nothing is folded). The distance is the Levenshtein
// distance with unit costs over at most MAX_WORD_LEN leading bytes of each
// word. Nothing here allocates, copies a string or keeps state between calls.
//
// Usage:
//
//   std::int16_t threshold = 0;
//   std::int16_t distance = 0;
//   if (wordmatch::words_alike("CANDLE", "HANDLE", threshold, distance) != 0) {
//     // alike: distance == 1, threshold == 3
//   }
//
//   const char* const names[] = {"HANDLE", "CANDLE", "CANDY", ""};
//   const char* words[4];
//   std::int16_t distances[4];
//   std::int16_t n = wordmatch::best_matches("CANDLE", names, words, distances,
//                                            4, threshold);
//   // n == 3: CANDLE 0, HANDLE 1, CANDY 2; threshold == 3
#ifndef WORDMATCH_MATCH_H_
#define WORDMATCH_MATCH_H_

#include <cstdint>

namespace wordmatch {

// Leading bytes of each word that the edit distance looks at.
inline constexpr std::int16_t MAX_WORD_LEN = 40;

// The distance words_alike reports when the lengths alone rule a pair out.
inline constexpr std::int16_t NO_DISTANCE = 32767;

// The longest word words_alike accepts: its length plus 2 must fit in 16 bits.
inline constexpr std::int16_t MAX_PAIR_WORD_LEN = 32765;

// The number of edits allowed for a word of n bytes: (n + 2) / 4 + 1.
// 1 for n = 0..1, 2 for 2..5, 3 for 6..9, ..., 11 for 38..41.
// REQUIRES: 0 <= n <= MAX_PAIR_WORD_LEN.
constexpr std::int16_t match_threshold(std::int16_t n) {
  return static_cast<std::int16_t>((n + 2) / 4 + 1);
}

// Returns the Levenshtein distance between the first ls bytes of s and the
// first lt bytes of t, in 0..MAX_WORD_LEN. Symmetric in (s, ls) and (t, lt).
// Reads only s[0..ls) and t[0..lt): no NUL is looked for, no word measured.
// REQUIRES: 0 <= ls, lt <= MAX_WORD_LEN, with that many readable bytes.
// A length out of range asserts in debug builds and is clamped otherwise.
std::int16_t edit_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);

// The pair test. Sets threshold to match_threshold(strlen(first)) and
// distance to NO_DISTANCE, on every call. Returns 0 when the full lengths
// differ by more than threshold. Otherwise sets distance to the edit distance
// of the two words, each clamped to MAX_WORD_LEN bytes, and returns 1 when
// distance <= threshold, else 0. Not symmetric: first sets the threshold.
// REQUIRES: strlen of each word <= MAX_PAIR_WORD_LEN.
std::int16_t words_alike(const char* first, const char* second, std::int16_t& threshold,
                         std::int16_t& distance);

// The ranked search. list is an array of words ended by an empty string.
// With n the key's length clamped to MAX_WORD_LEN, sets threshold to
// match_threshold(n) on every call, then scans the list once, in order. An
// entry passes when its clamped length differs from n by at most threshold
// and its edit distance to the key is at most threshold.
//
// Returns the count of slots filled, 0..max. out_words[0..count) holds the
// list's own pointers and out_distances[0..count) their distances, ordered by
// ascending distance, ties in list order. Slots at and above the count are
// never written.
//
// Capacity rule: a passing entry that would go behind every held entry is
// taken only while fewer than max - 1 are held; one strictly closer than a
// held entry is always taken, dropping the last slot when all max are held.
// So the result is the first max - 1 or max entries of the ranking of all
// passing entries, depending on list order, and 0 whenever max < 2.
//
// REQUIRES: out_words and out_distances have room for max entries each;
// threshold is none of their slots.
std::int16_t best_matches(const char* key, const char* const* list, const char** out_words,
                          std::int16_t* out_distances, std::int16_t max, std::int16_t& threshold);

}  // namespace wordmatch

#endif  // WORDMATCH_MATCH_H_
