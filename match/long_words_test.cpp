// SPDX-License-Identifier: MIT
// Keys and words of many units: their distance, both measures, against the
// full table; thresholds where they reach MAX_LIMIT, the distance of lengths
// past 32 bits of cells, and the stop of a long distance from outside.
#include "long_words.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "full_matrix_distance.h"
#include "rounds.h"
#include "test_words.h"
#include "text_model.h"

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
// start, a key of at most 64 units by bit vectors, a longer one by blocks,
// far apart, so that the bands double up to the whole table.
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
      {"blocks", repeat("ab", 2250), repeat("cd", 2250), std::size_t{4500} * 4500},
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
  // A long distance of many seconds, stopped at its third poll.
  Polls stop_at_third{3};
  EXPECT_EQ(wordmatch::word_distance(repeat("ab", 60000), repeat("cd", 60000), whole(true),
                                     stop_at_third.interrupt()),
            SIZE_MAX);
  EXPECT_EQ(stop_at_third.calls, 3u);
}

// Long words that differ at both ends are read, counted and made into a
// key before any cell of the table: that polls too, so that a stop comes
// as soon with a limit of 0, where the table's first cell ends the call.
TEST(Interrupt, ReadingLongWordsPollsBeforeTheTable) {
  const std::string x(5'000'000, 'x');
  const std::string a = "\xc3\xa9" + x + "a";
  const std::string b = "\xc3\xbc" + x + "b";
  Polls never;
  EXPECT_EQ(wordmatch::distance_within(a, b, whole(true), 0, never.interrupt()), 1u);
  EXPECT_GE(never.calls, 4u);
  Polls stop_at_first{1};
  EXPECT_EQ(wordmatch::distance_within(a, b, whole(true), 0, stop_at_first.interrupt()), SIZE_MAX);
  EXPECT_EQ(stop_at_first.calls, 1u);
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

// Words as units drawn from a small set, so that pairs come near and
// swaps cross: one byte each for bytes, up to four for characters, with
// cases that fold together and bytes of no character. Each unit of the set
// is a unit in its reading, whatever stands beside it.
std::vector<std::string> unit_set(bool characters) {
  if (!characters) return {"a", "b", "c", "A", "B", "\xff", "\x80", std::string(1, '\0')};
  return {"a",        "b",        "A",    "\xc3\xa9", "\xc3\x89",        "\xcf\x83",
          "\xce\xa3", "\xcf\x82", "\xff", "\x80",     "\xf0\x9f\x98\x80"};
}

// A word of n units, as a list of the set's indexes.
using Units = std::vector<std::size_t>;

template <class Rng>
Units random_units(Rng& rng, std::size_t n, std::size_t kinds) {
  Units u(n);
  for (std::size_t& x : u) x = std::uniform_int_distribution<std::size_t>(0, kinds - 1)(rng);
  return u;
}

std::string spelled(const Units& u, const std::vector<std::string>& set) {
  std::string s;
  for (const std::size_t x : u) s += set[x];
  return s;
}

// u with about a share of its units edited at random: substituted, inserted,
// deleted or swapped with the next.
template <class Rng>
Units edited(Rng& rng, Units u, double share, std::size_t kinds) {
  const auto edits = static_cast<std::size_t>(std::lround(static_cast<double>(u.size()) * share));
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, u.size())(rng);
    const std::size_t unit = std::uniform_int_distribution<std::size_t>(0, kinds - 1)(rng);
    switch (rng() % 4) {
      case 0:
        if (at < u.size()) u[at] = unit;
        break;
      case 1:
        u.insert(u.begin() + static_cast<std::ptrdiff_t>(at), unit);
        break;
      case 2:
        if (at < u.size()) u.erase(u.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        if (at + 1 < u.size()) std::swap(u[at], u[at + 1]);
        break;
    }
  }
  return u;
}

// The model's distance of a and b as reading reads them.
std::size_t model_distance(std::string_view a, std::string_view b, Reading reading) {
  const auto& folding = testing_support::folding();
  const std::u32string u = testing_support::model_units(a, reading.characters, reading.fold_case,
                                                        folding, reading.max_length);
  const std::u32string w = testing_support::model_units(b, reading.characters, reading.fold_case,
                                                        folding, reading.max_length);
  return static_cast<std::size_t>(
      testing_support::full_matrix_distance<char32_t>(u, w, reading.transpositions));
}

// Every way to the distance of a pair against the model's d: with no limit,
// within limits below, at and past it and past the lengths, and by a key's
// own distance at each limit its length test lets through, from each side.
void expect_distances(const std::string& a, const std::string& b, Reading reading, std::size_t d) {
  EXPECT_EQ(wordmatch::word_distance(a, b, reading), d);
  const std::size_t na = wordmatch::unit_length(a, reading);
  const std::size_t nb = wordmatch::unit_length(b, reading);
  const std::size_t gap = na > nb ? na - nb : nb - na;
  const std::size_t most = std::max(na, nb);
  const std::size_t limits[] = {0, 1, d > 0 ? d - 1 : 0, d, d + 1, d / 2, gap, most, most + 7};
  for (const std::size_t limit : limits) {
    const std::size_t want = std::min(d, limit + 1);
    EXPECT_EQ(wordmatch::distance_within(a, b, reading, limit), want) << "limit " << limit;
    if (limit < gap) continue;
    wordmatch::detail::UnitKey key_a(a, reading);
    EXPECT_EQ(key_a.distance(b, nb, limit), want) << "key a, limit " << limit;
    wordmatch::detail::UnitKey key_b(b, reading);
    EXPECT_EQ(key_b.distance(a, na, limit), want) << "key b, limit " << limit;
  }
}

Reading reading_of(const testing_support::NamedReading& named, bool swaps, std::size_t cut) {
  Reading reading = named.reading;
  reading.transpositions = swaps;
  reading.max_length = cut;
  return reading;
}

// Random pairs of up to 300 units, and of the lengths where a key's blocks
// begin and end, near (a few edits) and far (drawn apart), in every reading,
// both measures, whole and cut, against the full table.
TEST(LongDistance, AgreesWithFullMatrix) {
  std::mt19937 rng(2612);
  const std::size_t edges[] = {40, 41, 63, 64, 65, 127, 128, 129, 191, 192, 193, 256, 257};
  const std::size_t cuts[] = {wordmatch::WHOLE_WORDS, 40, 64, 65, 128, 200};
  for (int round = 0; round < testing_support::rounds(300); ++round) {
    for (const auto& named : testing_support::kReadings) {
      const std::vector<std::string> set = unit_set(named.reading.characters);
      const std::size_t kinds = 2 + rng() % (set.size() - 1);
      const std::size_t n = round % 2 == 0 ? rng() % 301 : edges[rng() % std::size(edges)];
      const Units u = random_units(rng, n, kinds);
      const Units w =
          rng() % 3 == 0
              ? random_units(rng, n + rng() % 5 - std::min<std::size_t>(n, rng() % 5), kinds)
              : edited(rng, u, 0.01 * static_cast<double>(rng() % 12), kinds);
      const std::string a = spelled(u, set);
      const std::string b = spelled(w, set);
      const std::size_t cut =
          rng() % 3 == 0 ? cuts[rng() % std::size(cuts)] : wordmatch::WHOLE_WORDS;
      for (const bool swaps : {false, true}) {
        const Reading reading = reading_of(named, swaps, cut);
        SCOPED_TRACE(testing::Message()
                     << named.name << ", swaps " << swaps << ", cut " << cut << ", round " << round
                     << ", " << a.size() << " and " << b.size() << " bytes");
        expect_distances(a, b, reading, model_distance(a, b, reading));
        if (HasFailure()) return;
      }
    }
  }
}

// Swaps at the starts and ends of words and across the edges of a key's
// blocks, one or several, and next to each other, with other edits beside.
TEST(LongDistance, SwapsAtWordAndBlockEdgesAgreeWithFullMatrix) {
  std::mt19937 rng(1312);
  const std::size_t lengths[] = {2, 3, 40, 41, 63, 64, 65, 66, 127, 128, 129, 130, 200};
  const std::size_t places[] = {0, 1, 61, 62, 63, 64, 65, 125, 126, 127, 128, 129};
  for (int round = 0; round < testing_support::rounds(60); ++round) {
    for (const std::size_t n : lengths) {
      for (const auto& named : testing_support::kReadings) {
        const std::vector<std::string> set = unit_set(named.reading.characters);
        Units u = random_units(rng, n, set.size());
        Units w = u;
        std::vector<std::size_t> at = {0, n - 2, n / 2};
        for (const std::size_t place : places) {
          if (rng() % 2 == 0) at.push_back(place);
        }
        for (const std::size_t x : at) {
          if (x + 1 < n && rng() % 4 != 0) std::swap(w[x], w[x + 1]);
        }
        if (rng() % 3 == 0) w = edited(rng, w, 0.02, set.size());
        const std::string a = spelled(u, set);
        const std::string b = spelled(w, set);
        for (const bool swaps : {false, true}) {
          const Reading reading = reading_of(named, swaps, wordmatch::WHOLE_WORDS);
          SCOPED_TRACE(testing::Message() << named.name << ", swaps " << swaps << ", " << n
                                          << " units, round " << round);
          expect_distances(a, b, reading, model_distance(a, b, reading));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Keys of many different units: code points from a wide range, or every
// byte, so that most units of a long key are rare in it and find their
// masks from their places, and the table of units grows as they come.
TEST(LongDistance, WideAlphabetsAgreeWithFullMatrix) {
  std::mt19937 rng(8080);
  for (int round = 0; round < testing_support::rounds(24); ++round) {
    const bool characters = round % 2 == 0;
    const std::size_t width = std::size_t{1} << (4 + rng() % 8);  // 16 to 2048
    std::vector<std::string> set;
    for (std::size_t c = 0; c < (characters ? width : 256); ++c) {
      set.push_back(characters ? testing_support::encode(static_cast<char32_t>(0x400 + c))
                               : std::string(1, static_cast<char>(c)));
    }
    const std::size_t n = 65 + rng() % 1500;
    const Units u = random_units(rng, n, set.size());
    const Units w = rng() % 4 == 0
                        ? random_units(rng, n - rng() % 50, set.size())
                        : edited(rng, u, 0.01 * static_cast<double>(rng() % 10), set.size());
    const std::string a = spelled(u, set);
    const std::string b = spelled(w, set);
    for (const bool swaps : {false, true}) {
      Reading reading = whole(characters);
      reading.transpositions = swaps;
      reading.fold_case = rng() % 2 == 0;
      SCOPED_TRACE(testing::Message() << "characters " << characters << ", width " << width
                                      << ", swaps " << swaps << ", " << n << " units");
      expect_distances(a, b, reading, model_distance(a, b, reading));
      if (HasFailure()) return;
    }
  }
}

// Pairs of some thousands of units, near (5% edited) and far (drawn apart),
// where the band doubles many times and blocks come and go, against the
// full table.
TEST(LongDistance, ThousandsOfUnitsAgreeWithFullMatrix) {
  std::mt19937 rng(77);
  for (int round = 0; round < testing_support::rounds(6); ++round) {
    for (const auto& named : testing_support::kReadings) {
      const std::vector<std::string> set = unit_set(named.reading.characters);
      const std::size_t n = 2000 + rng() % 1000;
      const Units u = random_units(rng, n, set.size());
      const Units w = round % 2 == 0 ? edited(rng, u, 0.05, set.size())
                                     : random_units(rng, n - rng() % 200, set.size());
      const std::string a = spelled(u, set);
      const std::string b = spelled(w, set);
      for (const bool swaps : {false, true}) {
        const Reading reading = reading_of(named, swaps, wordmatch::WHOLE_WORDS);
        SCOPED_TRACE(testing::Message()
                     << named.name << ", swaps " << swaps << ", round " << round);
        const std::size_t d = model_distance(a, b, reading);
        EXPECT_EQ(wordmatch::word_distance(a, b, reading), d);
        for (const std::size_t limit : {d - 1, d, d + 100}) {
          EXPECT_EQ(wordmatch::distance_within(a, b, reading, limit), std::min(d, limit + 1));
        }
      }
    }
  }
}

// Words of 100,000 units whose distance is known as they are made: a unit
// the other word lacks, put in place of k of its units, costs one edit each,
// swaps or not, as no edit but one on it can bring it; and k swaps of two
// different units, far apart in random text, cost k swaps, or twice as many
// edits without them.
TEST(LongDistance, HundredThousandUnitsAtADistanceKnownByConstruction) {
  std::mt19937 rng(4242);
  constexpr std::size_t kLength = 100'000;
  std::string text(kLength, 'a');
  for (char& c : text) c = static_cast<char>('a' + rng() % 25);
  for (const std::size_t k : {std::size_t{1}, std::size_t{37}, std::size_t{1000}}) {
    // The text's units at each swap are made different first.
    std::string swapped = text;
    for (std::size_t i = 0; i < k; ++i) {
      const std::size_t at = 50 + i * (kLength - 100) / k;
      if (text[at] == text[at + 1]) text[at + 1] = text[at] == 'a' ? 'b' : 'a';
      swapped[at] = text[at + 1];
      swapped[at + 1] = text[at];
    }
    std::string marked = text;
    for (std::size_t i = 0; i < k; ++i) marked[(i * 7919 + 13) % kLength] = 'z';
    for (const bool characters : {false, true}) {
      Reading reading = whole(characters);
      for (const bool swaps : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << k << " edits, characters " << characters << ", swaps " << swaps);
        reading.transpositions = swaps;
        EXPECT_EQ(wordmatch::word_distance(text, marked, reading), k);
        EXPECT_EQ(wordmatch::distance_within(marked, text, reading, k), k);
        EXPECT_EQ(wordmatch::distance_within(marked, text, reading, k - 1), k);
        const std::size_t d = swaps ? k : 2 * k;
        EXPECT_EQ(wordmatch::word_distance(swapped, text, reading), d);
        EXPECT_EQ(wordmatch::distance_within(text, swapped, reading, d), d);
        EXPECT_EQ(wordmatch::distance_within(text, swapped, reading, d - 1), d);
      }
    }
  }
}

// The list search of long keys and words, both measures: what the model
// finds, each word measured whole by the key's units.
TEST(LongDistance, ListSearchOfLongKeysAgreesWithModel) {
  std::mt19937 rng(5150);
  for (int round = 0; round < testing_support::rounds(40); ++round) {
    for (const auto& named : testing_support::kReadings) {
      const std::vector<std::string> set = unit_set(named.reading.characters);
      const std::size_t n = 41 + rng() % 220;
      const Units key_units = random_units(rng, n, set.size());
      const std::string key = spelled(key_units, set);
      std::vector<std::string> words;
      words.reserve(40);
      for (int i = 0; i < 40; ++i) {
        words.push_back(spelled(
            edited(rng, key_units, 0.01 * static_cast<double>(rng() % 15), set.size()), set));
      }
      const testing_support::ExactList list(words);
      const int limit = static_cast<int>(rng() % 30);
      for (const bool swaps : {false, true}) {
        const Reading reading = reading_of(named, swaps, wordmatch::WHOLE_WORDS);
        SCOPED_TRACE(testing::Message() << named.name << ", swaps " << swaps << ", " << n
                                        << " units, limit " << limit);
        const std::vector<testing_support::Hit> want = testing_support::model_nearest_units(
            key, words, limit, words.size(), reading.characters, reading.fold_case,
            testing_support::folding(), wordmatch::WHOLE_WORDS, swaps);
        std::vector<Nearest> got(words.size());
        const std::size_t found =
            wordmatch::nearest_words(key, static_cast<std::int16_t>(limit), list.views.data(),
                                     words.size(), 0, got.data(), 0, got.size(), reading);
        ASSERT_EQ(found, want.size());
        for (std::size_t i = 0; i < found; ++i) {
          EXPECT_EQ(got[i].position, static_cast<std::size_t>(want[i].index)) << "slot " << i;
          EXPECT_EQ(got[i].distance, want[i].distance) << "slot " << i;
        }
      }
    }
  }
}

}  // namespace
