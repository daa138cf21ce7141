// SPDX-License-Identifier: MIT
// Keys and words of many units: thresholds where they reach MAX_LIMIT, the
// distance of lengths past 32 bits of cells, and the stop of a long distance
// from outside.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <wordmatch/match.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "full_matrix_distance.h"
#include "rounds.h"
#include "test_words.h"

namespace {

using wordmatch::Nearest;
using wordmatch::Reading;

Reading whole(bool characters) {
  Reading reading;
  reading.characters = characters;
  reading.max_length = wordmatch::WHOLE_WORDS;
  return reading;
}

// Keys about 131,062 units long, where the threshold (n + 2) / 4 + 1 reaches
// 32,767 and would pass it from 131,066: the key itself, and the key with as
// many more units as its limit, are found; one more unit is too far.
TEST(LongKeys, ThresholdsAtMaxLimitFindWhatIsWithinThem) {
  for (const bool characters : {false, true}) {
    for (std::size_t n = 131061; n <= 131068; ++n) {
      SCOPED_TRACE(testing::Message() << n << " units, characters " << characters);
      const Reading reading = whole(characters);
      const std::string key(n, 'a');
      const auto want = static_cast<std::int16_t>(std::min<std::size_t>((n + 2) / 4 + 1, 32767));
      const std::int16_t limit = wordmatch::search_limit(key, wordmatch::KEY_THRESHOLD, reading);
      ASSERT_EQ(limit, want);
      const auto t = static_cast<std::size_t>(want);
      const std::vector<std::string> words = {key + std::string(t + 1, 'b'), key,
                                              key + std::string(t, 'b'), key.substr(0, n - t),
                                              key.substr(0, n - t - 1)};
      const testing_support::ExactList list(words);

      Nearest result[5];
      const std::size_t found = wordmatch::nearest_words(
          key, wordmatch::KEY_THRESHOLD, list.views.data(), words.size(), 0, result, 0, 5, reading);
      ASSERT_EQ(found, 3u);
      const Nearest expected[] = {{1, 0}, {2, want}, {3, want}};
      for (std::size_t i = 0; i < found; ++i) {
        EXPECT_EQ(result[i].position, expected[i].position) << "slot " << i;
        EXPECT_EQ(result[i].distance, expected[i].distance) << "slot " << i;
      }

      // The many-keys search takes its limits from search_limit.
      const std::string_view keys[] = {key, "a"};
      std::int16_t limits[] = {limit, wordmatch::search_limit("a", wordmatch::KEY_THRESHOLD)};
      std::vector<Nearest> hits;
      wordmatch::nearest_each_many(
          keys, 2, limits, list.views.data(), words.size(), 0, reading,
          [&](std::size_t j, const Nearest* h, std::size_t c, std::int16_t&) {
            if (j == 0) hits.insert(hits.end(), h, h + c);
          });
      ASSERT_EQ(hits.size(), 3u);
      for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].position, expected[i].position) << "hit " << i;
        EXPECT_EQ(hits[i].distance, expected[i].distance) << "hit " << i;
      }
      EXPECT_EQ(limits[0], limit);
    }
  }
}

// A word of 1,100,000,000 bytes, none of which is read but the first: the
// distance to an empty word, or to one that it begins with, is the
// difference of the lengths. The pages are mapped, not filled, so that no
// memory is taken for them.
TEST(LongWords, DistancePastTwoToThe30IsTheLengthDifference) {
  constexpr std::size_t kHuge = 1'100'000'000;
  void* const map =
      mmap(nullptr, kHuge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "no room to map " << kHuge << " bytes";
  const std::string_view zeros(static_cast<const char*>(map), kHuge);
  const Reading reading = whole(false);
  EXPECT_EQ(wordmatch::word_distance({}, zeros, reading), kHuge);
  EXPECT_EQ(wordmatch::word_distance(zeros, {}, reading), kHuge);
  const std::string zero(1, '\0');
  EXPECT_EQ(wordmatch::word_distance(zero, zeros, reading), kHuge - 1);
  EXPECT_EQ(wordmatch::word_distance(zeros, zero, reading), kHuge - 1);
  munmap(map, kHuge);
}

// An interrupt's poll that says to stop at its stop-th call, or never.
struct Polls {
  std::size_t stop = SIZE_MAX;
  std::size_t calls = 0;
  wordmatch::Interrupt interrupt() {
    wordmatch::Interrupt i;
    i.poll = [](void* context) {
      auto& p = *static_cast<Polls*>(context);
      return ++p.calls >= p.stop;
    };
    i.context = this;
    return i;
  }
};

std::string repeat(std::string_view piece, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Pairs whose tables take each way through the distance: a long common
// start, a key of at most 64 units by bit vectors, a longer one by band.
struct LongPair {
  const char* name;
  std::string a;
  std::string b;
  std::size_t cells;  // of the table worked, about
};

std::vector<LongPair> long_pairs() {
  const std::string start = repeat("a", 12'000'000);
  return {
      {"common start", start, start + "b", 12'000'000},
      {"bit vectors", repeat("ab", 32), repeat("ba", 100'000), std::size_t{64} * 200'000},
      {"band", repeat("ab", 2250), repeat("ba", 2250), std::size_t{4500} * 4500},
  };
}

TEST(Interrupt, PollsAboutEveryFewMillionCellsAndNeverChangesTheDistance) {
  for (const LongPair& p : long_pairs()) {
    SCOPED_TRACE(p.name);
    Polls never;
    const Reading reading = whole(false);
    const std::size_t d = wordmatch::word_distance(p.a, p.b, reading, never.interrupt());
    EXPECT_EQ(d, wordmatch::word_distance(p.a, p.b, reading));
    EXPECT_GE(never.calls, p.cells / 10'000'000);
    EXPECT_LE(never.calls, p.cells / 1'000'000);
  }
}

TEST(Interrupt, StopsAtThePollThatSaysSo) {
  for (const LongPair& p : long_pairs()) {
    for (const bool characters : {false, true}) {
      SCOPED_TRACE(testing::Message() << p.name << ", characters " << characters);
      Polls stop_at_first{1};
      EXPECT_EQ(wordmatch::word_distance(p.a, p.b, whole(characters), stop_at_first.interrupt()),
                SIZE_MAX);
      EXPECT_EQ(stop_at_first.calls, 1u);
    }
  }
  // The long distance that ignored Ctrl-C for half a minute.
  Polls stop_at_third{3};
  EXPECT_EQ(wordmatch::word_distance(repeat("ab", 60000), repeat("ba", 60000), whole(true),
                                     stop_at_third.interrupt()),
            SIZE_MAX);
  EXPECT_EQ(stop_at_third.calls, 3u);
}

// With an interrupt that never stops, the distance of any two words is the
// full matrix's, for keys on each side of 64 and 256 units.
TEST(Interrupt, NeverStoppingAgreesWithFullMatrix) {
  std::mt19937 rng(9161);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  const std::string alphabet = "abc";
  for (int round = 0; round < testing_support::rounds(200); ++round) {
    std::string a;
    std::string b;
    for (std::size_t i = length(rng); i > 0; --i) a += alphabet[rng() % 3];
    for (std::size_t i = length(rng); i > 0; --i) b += alphabet[rng() % 3];
    Polls never;
    ASSERT_EQ(wordmatch::word_distance(a, b, whole(false), never.interrupt()),
              static_cast<std::size_t>(testing_support::full_matrix_distance(a, b)))
        << a << " " << b;
  }
}

}  // namespace
