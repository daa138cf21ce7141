// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "full_matrix_distance.h"
#include "kernel.h"
#include "ranking_model.h"
#include "rounds.h"
#include "test_words.h"

namespace {

using testing_support::all_bytes;
using testing_support::exact_bytes;
using testing_support::full_matrix_distance;
using testing_support::Hit;
using testing_support::len16;
using testing_support::model_search;
using testing_support::random_word;
using testing_support::repeat;
using testing_support::show;
using wordmatch::best_matches;
using wordmatch::edit_distance;
using wordmatch::MAX_WORD_LEN;
using wordmatch::NO_DISTANCE;
using wordmatch::words_alike;

// Every distance routine of the library: edit_distance as its callers see
// it, and each kernel behind it on its own, so that the portable row is
// tested in every build and the vector kernel wherever it is built.
struct Kernel {
  const char* name;
  // Both strings come first, then their lengths in the same order. The lengths alone bound the
  // words, so no terminator has to follow the bytes.
  std::int16_t (*distance)(const char*, const char*, std::int16_t, std::int16_t);
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The wavefront row exists only where WORDMATCH_WAVEFRONT is nonzero, so the
// number of test instances depends on the build.
const Kernel kKernels[] = {
    {"edit_distance", &edit_distance},
    {"scalar_row", &wordmatch::detail::scalar_row_distance},
#if WORDMATCH_WAVEFRONT
    {"wavefront", &wordmatch::detail::wavefront_distance},
#endif
};

// GoogleTest finds this overload by the type of its argument and prints the name in failure
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const Kernel& kernel, std::ostream* os) { *os << kernel.name; }

class DistanceKernel : public ::testing::TestWithParam<Kernel> {
 protected:
  // Takes int so that tests can pass plain literals and loop counters. The casts narrow silently,
  // so lengths must fit in 16 bits.
  int distance(const char* s, const char* t, int ls, int lt) const {
    return GetParam().distance(s, t, static_cast<std::int16_t>(ls), static_cast<std::int16_t>(lt));
  }

  // The distance of s and t, in exact-size buffers and in both orders,
  // against the full-matrix model and the bounds every distance keeps.
  void expect_model_distance(const std::string& s, const std::string& t) const {
    // The buffers end where the words end, so a kernel that reads past a length leaves its buffer,
    // which a memory checker can report.
    const std::vector<char> sb = exact_bytes(s);
    const std::vector<char> tb = exact_bytes(t);
    const int ls = len16(s);
    const int lt = len16(t);
    const int d = distance(sb.data(), tb.data(), ls, lt);
    // A failed ASSERT returns from this helper only, not from the test that called it. Callers
    // that loop therefore check HasFatalFailure() after the call.
    ASSERT_EQ(d, full_matrix_distance(s, t));
    ASSERT_EQ(distance(tb.data(), sb.data(), lt, ls), d);
    // Each edit changes the length by at most one, and replacing the shorter word's bytes and
    // adding the rest is always enough. Lengths 6 and 8 thus give a distance from 2 to 8.
    ASSERT_GE(d, std::abs(ls - lt));
    ASSERT_LE(d, std::max(ls, lt));
  }
};

std::string kernel_name(const ::testing::TestParamInfo<Kernel>& kernel) {
  return kernel.param.name;
}

INSTANTIATE_TEST_SUITE_P(Kernels, DistanceKernel, ::testing::ValuesIn(kKernels), kernel_name);

struct DistanceCase {
  std::string s;
  std::string t;
  // Lengths are kept apart from the strings so that a case can compare just a prefix: "CANDLES"
  // with length 6 is read as "CANDLE". A length must not exceed its string's size.
  int ls;
  int lt;
  int expected;
};

TEST_P(DistanceKernel, KnownPairsInBothOrders) {
  const std::string a40 = repeat('A', 40);
  const DistanceCase cases[] = {
      {"CANDLE", "CANDLE", 6, 6, 0},
      {"CANDLE", "HANDLE", 6, 6, 1},
      {"HANDLE", "HANDLERS", 6, 8, 2},
      {"TABLET", "TABLE", 6, 5, 1},
      {"FORM", "FROM", 4, 4, 2},  // a swap of neighbours costs two edits
      {"Candle", "CANDLE", 6, 6, 5},
      {"candle", "CANDLE", 6, 6, 6},
      {"CANDLES", "CANDLE", 6, 6, 0},  // bytes beyond the lengths are ignored
      {"CANDLE", "XY", 0, 2, 2},
      {"", "AB", 0, 2, 2},
      {"", "", 0, 0, 0},
      {"KITTEN", "SITTING", 6, 7, 3},
      {a40, repeat('B', 40), 40, 40, 40},
      {a40, repeat('A', 39) + "B", 40, 40, 1},
      {a40, repeat('A', 38), 40, 38, 2},
      {a40 + "XYZ", a40 + "Q", 40, 40, 0},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(show(c.s) + "/" + std::to_string(c.ls) + " vs " + show(c.t) + "/" +
                 std::to_string(c.lt));
    EXPECT_EQ(distance(c.s.c_str(), c.t.c_str(), c.ls, c.lt), c.expected);
    // Distance is symmetric, but the two arguments may play different parts inside a kernel, so
    // the swapped call can take another path to the same number.
    EXPECT_EQ(distance(c.t.c_str(), c.s.c_str(), c.lt, c.ls), c.expected);
  }
}

TEST_P(DistanceKernel, AgreesWithFullMatrixOnRandomWords) {
  const std::string alphabets[] = {all_bytes(), "ab", "ACGT"};
  for (const std::string& alphabet : alphabets) {
    // The alphabet's size serves as the seed, 2 for "ab" and 4 for "ACGT", so each alphabet has
    // its own repeatable sequence, whatever ran before it.
    const auto seed = static_cast<std::uint32_t>(alphabet.size());
    std::mt19937 rng(seed);
    for (int round = 0; round < testing_support::rounds(5000); ++round) {
      const std::string s = random_word(rng, alphabet, MAX_WORD_LEN);
      const std::string t = random_word(rng, alphabet, MAX_WORD_LEN);
      SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " +
                   show(s) + " vs " + show(t));
      expect_model_distance(s, t);
      // Stops at the first bad pair, so that one fault does not repeat through the remaining
      // rounds.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_P(DistanceKernel, AgreesWithFullMatrixAtEveryBlockEdge) {
  // The vector kernel runs sixteen passes of s at a time and ends with a
  // block of 1 to 16: these lengths of s sit on and beside the edges of its
  // blocks, each against every length of t.
  const int block_edges[] = {0, 1, 15, 16, 17, 31, 32, 33, 40};
  const std::string alphabets[] = {all_bytes(), "ab"};
  const std::uint32_t seed = 16;
  std::mt19937 rng(seed);
  for (const std::string& alphabet : alphabets) {
    for (const int ls : block_edges) {
      for (int lt = 0; lt <= MAX_WORD_LEN; ++lt) {
        for (int round = 0; round < 4; ++round) {
          // Equal upper and lower limits pin the word to exactly ls bytes. Only the content is
          // random here, while the loops choose the lengths.
          const std::string s = random_word(rng, alphabet, ls, ls);
          const std::string t = random_word(rng, alphabet, lt, lt);
          SCOPED_TRACE("seed " + std::to_string(seed) + ": " + show(s) + " vs " + show(t));
          expect_model_distance(s, t);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(EditDistance, LengthOutOfRangeIsClampedOrAsserts) {
  // The first 20 bytes agree and the rest differ. Cut to 40 bytes, that leaves 20 replacements;
  // comparing all 45 would give 25, so the expected 20 shows that the clamp took place.
  const std::string s = repeat('A', 45);
  const std::string t = repeat('A', 20) + repeat('B', 25);
#ifdef NDEBUG
  // Clamped into 0..40: no read past 40 bytes, no write outside the row.
  EXPECT_EQ(edit_distance(s.c_str(), t.c_str(), 45, 45), 20);
  // A negative length counts as 0, which leaves the distance to the other word as that word's
  // length: 2 here, 4 on the next line, and 40 for the extreme pair, where INT16_MAX also comes
  // down to 40.
  EXPECT_EQ(edit_distance(s.c_str(), t.c_str(), -3, 2), 2);
  EXPECT_EQ(edit_distance(s.c_str(), t.c_str(), 4, -1), 4);
  EXPECT_EQ(edit_distance(s.c_str(), t.c_str(), INT16_MIN, INT16_MAX), 40);
#else
  // One length just above the range and one just below it. The empty pattern accepts whatever
  // message the dying process prints.
  EXPECT_DEATH(edit_distance(s.c_str(), t.c_str(), 41, 3), "");
  EXPECT_DEATH(edit_distance(s.c_str(), t.c_str(), 3, -1), "");
#endif
}

// ---------------------------------------------------------------- words_alike

TEST(MatchThreshold, RisesEveryFourthLengthFromTwo) {
  // Pairs of length and threshold, which follow (n + 2) / 4 + 1 in whole numbers: 5 gives 7 / 4 +
  // 1 = 2, and 6 gives 8 / 4 + 1 = 3. At the last length, 32765, n + 2 just reaches the int16_t
  // maximum.
  const int expected[][2] = {{0, 1},   {1, 1},   {2, 2},   {5, 2},    {6, 3},    {9, 3},
                             {10, 4},  {13, 4},  {14, 5},  {38, 11},  {40, 11},  {41, 11},
                             {42, 12}, {45, 12}, {60, 16}, {100, 26}, {126, 33}, {32765, 8192}};
  for (const auto& [n, threshold] : expected) {
    EXPECT_EQ(wordmatch::match_threshold(static_cast<std::int16_t>(n)), threshold)
        << "for length " << n;
  }
}

struct AlikeCase {
  std::string first;
  std::string second;
  int result;
  // Comes from the first word's full length, so swapping the words can change the verdict:
  // "HANDLE" allows 3 and accepts "CANDY" at distance 3, while "CANDY" allows only 2 and rejects
  // "HANDLE". A first word of 45 bytes has threshold 12, though only 40 bytes are compared.
  int threshold;
  // NO_DISTANCE is expected where the full lengths already differ by more than the threshold: 41
  // against 60 bytes is 19 apart, above 11, although the first 40 bytes are equal. A pair rejected
  // by its distance still reports that distance, as "CANDLE" and "candle" do with 6.
  int distance;
};

TEST(WordsAlike, VerdictThresholdAndDistance) {
  const std::string a40 = repeat('A', 40);
  const AlikeCase cases[] = {
      {"CANDLE", "CANDLE", 1, 3, 0},
      {"CANDLE", "HANDLE", 1, 3, 1},
      {"TABLE", "CABLES", 1, 2, 2},  // distance equal to the threshold
      {"OX", "OXEN", 1, 2, 2},       // length difference equal to the threshold
      {"CAT", "CATERPILLAR", 0, 2, NO_DISTANCE},
      {"HANDLE", "CANDY", 1, 3, 3},
      {"CANDY", "HANDLE", 0, 2, 3},
      {"UNSTABLE", "TABLE", 1, 3, 3},
      {"TABLE", "UNSTABLE", 0, 2, NO_DISTANCE},
      {"CANDLE", "candle", 0, 3, 6},
      {"", "", 1, 1, 0},
      {"", "A", 1, 1, 1},
      {"A", "", 1, 1, 1},
      {"AB", "", 1, 2, 2},
      {"", "AB", 0, 1, NO_DISTANCE},
      {"ABC", "", 0, 2, NO_DISTANCE},
      {a40 + "X", a40 + "Y", 1, 11, 0},
      {repeat('A', 45), repeat('A', 50), 1, 12, 0},
      {a40 + "BCDEF", a40, 1, 12, 0},
      {repeat('A', 41), repeat('A', 60), 0, 11, NO_DISTANCE},
      {repeat('A', 32765), repeat('A', 32765), 1, 8192, 0},
  };
  for (const AlikeCase& c : cases) {
    // The trace is cut to 50 bytes because one case holds words of 32765.
    SCOPED_TRACE(show(c.first.substr(0, 50)) + " vs " + show(c.second.substr(0, 50)));
    // Junk in the outputs shows whether both are written on every call.
    std::int16_t threshold = -99;
    std::int16_t distance = -99;
    EXPECT_EQ(words_alike(c.first.c_str(), c.second.c_str(), threshold, distance), c.result);
    EXPECT_EQ(threshold, c.threshold);
    EXPECT_EQ(distance, c.distance);
  }
}

// ---------------------------------------------------------------- best_matches

struct SearchCase {
  const char* what;
  std::string key;
  std::vector<std::string> list;  // a "" inside ends the list early
  // The last slot is filled only when a closer entry pushes others down, never by appending. With
  // max 2, "HANDLE" then "CANDY" keeps one hit, while "CANDY" then "CANDLE" fills both slots. With
  // max 1 nothing can be taken.
  int max;
  int threshold;
  // In slot order: nearest first, and equal distances in list order. The index counts from the
  // start of list.
  std::vector<Hit> hits;
};

// Must be larger than any max the tests pass, 6 at most, so that there are spare slots in which a
// write past max shows up.
constexpr int kSlots = 8;
const char* const kUnwritten = "unwritten";
// No real distance is negative, so this value cannot be mistaken for a result.
constexpr std::int16_t kUnwrittenDistance = -1;

struct SearchResult {
  std::int16_t count = 0;
  std::int16_t threshold = -99;
  // Has no initial value; search() fills it before the call. Afterwards the used slots point into
  // the caller's list, so those strings must outlive the result.
  const char* words[kSlots];
  std::int16_t distances[kSlots];
};

// Runs best_matches over list with every slot preset to a sentinel.
SearchResult search(const std::string& key, const std::vector<const char*>& list, int max) {
  SearchResult r;
  std::fill(std::begin(r.words), std::end(r.words), kUnwritten);
  std::fill(std::begin(r.distances), std::end(r.distances), kUnwrittenDistance);
  r.count = best_matches(key.c_str(), list.data(), r.words, r.distances,
                         static_cast<std::int16_t>(max), r.threshold);
  return r;
}

// The pointers borrow from words, which must stay alive and unchanged while the list is in use.
// Passing a temporary would leave them dangling.
std::vector<const char*> pointers(const std::vector<std::string>& words) {
  std::vector<const char*> list;
  list.reserve(words.size() + 1);
  for (const std::string& w : words) list.push_back(w.c_str());
  // best_matches is given no count, so this empty string is what ends the list. It also keeps
  // data() valid for an empty list.
  list.push_back("");
  return list;
}

// Checks the hits slot by slot, by pointer identity with the list's entries,
// and that every slot from the count up was left as the caller set it.
void expect_hits(const SearchResult& r, const std::vector<const char*>& list,
                 const std::vector<Hit>& hits) {
  // Fatal, because with a wrong count the comparisons slot by slot would only add misleading
  // failures.
  ASSERT_EQ(r.count, static_cast<int>(hits.size()));
  for (std::size_t k = 0; k < hits.size(); ++k) {
    // EXPECT_EQ on const char* compares addresses, not text, which is how two equal entries such
    // as a repeated "CANDLE" are told apart.
    EXPECT_EQ(r.words[k], list[static_cast<std::size_t>(hits[k].index)])
        << "slot " << k << " should be entry " << hits[k].index;
    EXPECT_EQ(r.distances[k], hits[k].distance) << "slot " << k;
  }
  for (std::size_t k = hits.size(); k < kSlots; ++k) {
    EXPECT_EQ(r.words[k], kUnwritten) << "slot " << k << " was written";
    EXPECT_EQ(r.distances[k], kUnwrittenDistance) << "slot " << k << " was written";
  }
}

TEST(BestMatches, KnownSearches) {
  // For searches the key is cut to 40 bytes before its threshold is taken: a 45-byte key gets 11,
  // where words_alike gives 12. An entry of 29 bytes is then 40 - 29 = 11 away and just passes.
  const std::string a40 = repeat('A', 40);
  // "CANDY", "BUNDLE" and "CANOE" are all 2 from "CANDLE". In this order three hits are held when
  // "BUNDLE" arrives, and a tie cannot take the last slot. Reversed, those three come first;
  // "CANDLE" then pushes them down into the fourth slot, and "HANDLE" pushes "CANDY" out.
  const std::vector<std::string> example = {"HANDLE", "CANDLE",      "CANDY", "BUNDLE",
                                            "PICKLE", "CANDLESTICK", "CANOE"};
  const std::vector<std::string> reversed(example.rbegin(), example.rend());
  // clang-format off
  const SearchCase cases[] = {
      {"worked example: the fourth slot stays empty", "CANDLE", example, 4, 3,
       {{1, 0}, {0, 1}, {2, 2}}},
      {"worked example reversed: full, CANDY dropped", "CANDLE", reversed, 4, 3,
       {{5, 0}, {6, 1}, {0, 2}, {3, 2}}},
      {"empty list", "CANDLE", {}, 4, 3, {}},
      {"nothing passes", "CANDLE", {"PICKLE", "CANDLESTICK"}, 4, 3, {}},
      {"an empty string ends the list", "CANDLE", {"HANDLE", "", "CANDLE"}, 4, 3,
       {{0, 1}}},
      {"duplicates keep their own pointers", "CANDLE",
       {"DANDLE", "CANDLE", "CANDLE", "HANDLE"}, 4, 3, {{1, 0}, {2, 0}, {0, 1}}},
      {"boundaries of both tests", "CANDLE", {"CANDLELIT", "HANDLEBAR", "CANDLEWICK"},
       4, 3, {{0, 3}}},
      {"case matters", "CANDLE", {"candle"}, 4, 3, {}},
      {"key over 40 bytes: threshold 11, 40 bytes compared", a40 + "QQQQQ",
       {a40, a40 + "ZZZZZZZZZZZZZZZZZZZZ", repeat('A', 29)}, 4, 11,
       {{0, 0}, {1, 0}, {2, 11}}},
      {"entries of 40 bytes or more count as 40", repeat('A', 32),
       {a40 + repeat('B', 30)}, 4, 9, {{0, 8}}},
      {"empty key: one-byte entries at distance 1", "", {"A", "BE", "I", "O", "U"}, 4,
       1, {{0, 1}, {2, 1}, {3, 1}}},
      {"max 1 takes nothing", "CANDLE", {"CANDLE"}, 1, 3, {}},
      {"max 0 takes nothing", "CANDLE", {"CANDLE"}, 0, 3, {}},
      {"max -1 takes nothing", "CANDLE", {"CANDLE"}, -1, 3, {}},
      {"max 2: a closer entry displaces", "CANDLE", {"CANDY", "CANDLE", "HANDLE"}, 2, 3,
       {{1, 0}, {2, 1}}},
      {"max 2: no second append", "CANDLE", {"HANDLE", "CANDY"}, 2, 3, {{0, 1}}},
      {"max 2: an equal entry earlier wins slot 0", "CANDLE", {"CANDLE", "CANDLE"}, 2,
       3, {{0, 0}}},
  };
  // clang-format on
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<const char*> list = pointers(c.list);
    const SearchResult r = search(c.key, list, c.max);
    // The threshold is expected even when the list is empty or max is 0 or less.
    EXPECT_EQ(r.threshold, c.threshold);
    expect_hits(r, list, c.hits);
  }
}

TEST(BestMatches, AgreesWithSortBasedModelOnRandomLists) {
  const std::uint32_t seed = 20261222;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> list_size(0, 14);
  // Includes 0 and 1, where no hit is possible, and stays below kSlots.
  std::uniform_int_distribution<int> max_dist(0, 6);
  std::uniform_int_distribution<int> percent(0, 99);
  for (int round = 0; round < testing_support::rounds(20000); ++round) {
    // Short words over few letters make many near and equal entries; now and
    // then long ones exercise the 40-byte clamp.
    const bool long_words = percent(rng) < 10;
    const std::string alphabet = long_words ? "ab" : "abc";
    const int max_len = long_words ? 46 : 6;
    const std::string key = random_word(rng, alphabet, max_len);
    const int size = list_size(rng);
    std::vector<std::string> words;
    words.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
      // About 3 in 100 entries are empty and end the list early. Other words have at least one
      // byte, so the list is not cut short by chance more often than that.
      words.push_back(percent(rng) < 3 ? std::string() : random_word(rng, alphabet, max_len, 1));
    }
    // Plants an exact match in many rounds. The size test comes first because an empty list has no
    // words[0]. When the key itself is empty, this ends the list at its first entry.
    if (size > 0 && percent(rng) < 30) words[0] = key;
    const int max = max_dist(rng);

    std::string trace = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                        " max " + std::to_string(max) + " key " + show(key) + " list";
    for (const std::string& w : words) trace.append(" ").append(show(w));
    SCOPED_TRACE(trace);

    const std::vector<const char*> list = pointers(words);
    const SearchResult r = search(key, list, max);
    // The key's length is capped at 40 before the threshold is worked out: a 46-byte key must give
    // 11, not 13.
    ASSERT_EQ(r.threshold, wordmatch::match_threshold(
                               static_cast<std::int16_t>(std::min<std::size_t>(key.size(), 40))));
    expect_hits(r, list, model_search(key, words, max));
    // HasFailure() rather than HasFatalFailure(), because expect_hits reports wrong slots with
    // EXPECT, which is not fatal.
    if (HasFailure()) return;
  }
}

}  // namespace
