// SPDX-License-Identifier: MIT
// The lane kernels, keys of up to 64 units against lists of words in
// 64-bit lanes, against the full-matrix model: every kernel this build has
// and this CPU runs, under every reading and both distances.
#include "lanes.h"

#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "full_matrix_distance.h"
#include "long_words.h"
#include "rounds.h"
#include "test_words.h"
#include "text_model.h"

namespace {

using wordmatch::Reading;
using wordmatch::detail::LaneKey;
using LaneKernel = void (*)(const LaneKey&, const std::string_view*, const std::uint16_t*,
                            const std::uint32_t*, std::size_t, std::size_t, std::int16_t*,
                            std::uint64_t*);

struct Kernel {
  const char* name;
  LaneKernel run;
  bool (*runs_here)() = nullptr;  // whether this CPU can run it, when that depends
};

const Kernel kKernels[] = {
    {"portable", &wordmatch::detail::portable_lane_distances},
#if WORDMATCH_BATCH
    {"vector", &wordmatch::detail::vector_lane_distances},
#endif
#if WORDMATCH_AVX2
    {"avx2", &wordmatch::detail::avx2_lane_distances, &wordmatch::detail::cpu_has_avx2},
#endif
    // The one the library chooses, as the environment may steer it.
    {"chosen", &wordmatch::detail::lane_distances},
};

constexpr std::int16_t kUntouched = -7;
constexpr std::size_t kSlots = 256;

// A call's words, those of them it measures, and what a kernel gives back.
struct Case {
  std::vector<std::string> words;  // by slot; slots of no word are empty
  std::vector<std::size_t> shown;  // the bytes of each that the kernel is shown, when not all
  std::vector<std::uint16_t> at;
  std::vector<std::uint32_t> lengths;
  std::size_t limit = 0;
  std::uint64_t before[kSlots / 64] = {};  // the hits the call starts from
};

struct Outcome {
  std::int16_t distances[kSlots];
  std::uint64_t hits[kSlots / 64];
};

Outcome run(const Kernel& kernel, const LaneKey& key, const Case& c) {
  // Each word in room of its own size, where a sanitizer sees a byte read
  // past it.
  std::vector<std::vector<char>> room(c.words.size());
  std::vector<std::string_view> views(c.words.size());
  for (std::size_t s = 0; s < c.words.size(); ++s) {
    const std::size_t size = s < c.shown.size() ? c.shown[s] : c.words[s].size();
    room[s].assign(c.words[s].begin(), c.words[s].begin() + static_cast<std::ptrdiff_t>(size));
    views[s] = std::string_view(room[s].data(), size);
  }
  Outcome out;
  std::fill(std::begin(out.distances), std::end(out.distances), kUntouched);
  std::copy(std::begin(c.before), std::end(c.before), out.hits);
  kernel.run(key, views.data(), c.at.data(), c.lengths.data(), c.at.size(), c.limit, out.distances,
             out.hits);
  return out;
}

// What the model says of c: each measured word's full-matrix distance over
// its first lengths[i] units, as a hit where it is within the limit.
Outcome model(const std::u32string& key, const Case& c, Reading reading) {
  Outcome out;
  std::fill(std::begin(out.distances), std::end(out.distances), kUntouched);
  std::copy(std::begin(c.before), std::end(c.before), out.hits);
  for (std::size_t i = 0; i < c.at.size(); ++i) {
    const std::u32string w =
        testing_support::model_units(c.words[c.at[i]], reading.characters, reading.fold_case,
                                     testing_support::folding(), c.lengths[i]);
    const int d = testing_support::full_matrix_distance<char32_t>(key, w, reading.transpositions);
    if (static_cast<std::size_t>(d) > c.limit) continue;
    out.distances[c.at[i]] = static_cast<std::int16_t>(d);
    out.hits[c.at[i] / 64] |= std::uint64_t{1} << (c.at[i] % 64);
  }
  return out;
}

void expect_same(const Outcome& got, const Outcome& want, const Case& c, const char* kernel) {
  for (std::size_t s = 0; s < kSlots; ++s) {
    const bool got_hit = (got.hits[s / 64] >> (s % 64) & 1) != 0;
    const bool want_hit = (want.hits[s / 64] >> (s % 64) & 1) != 0;
    EXPECT_EQ(got_hit, want_hit) << kernel << ": slot " << s << " "
                                 << testing_support::show(c.words[s]) << ", limit " << c.limit;
    EXPECT_EQ(got.distances[s], want.distances[s])
        << kernel << ": slot " << s << " " << testing_support::show(c.words[s]) << ", limit "
        << c.limit;
  }
}

LaneKey make_key(const std::u32string& units, Reading reading) {
  LaneKey key;
  wordmatch::detail::make_lane_key(key, units.data(), units.size(), reading);
  return key;
}

// A key's pieces edited: pieces swapped, each at the start and the end now
// and then, replaced, dropped and put in.
template <class Rng>
std::vector<std::string> edited(std::vector<std::string> pieces, Rng& rng) {
  const std::vector<std::string>& all = testing_support::text_pieces();
  const auto edits = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int e = 0; e < edits; ++e) {
    const std::size_t size = pieces.size();
    const auto kind = std::uniform_int_distribution<int>(0, 5)(rng);
    const auto where = std::uniform_int_distribution<std::size_t>(0, size == 0 ? 0 : size - 1)(rng);
    const std::string other =
        all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)];
    if (kind == 0 && size >= 2) {
      std::swap(pieces[0], pieces[1]);
    } else if (kind == 1 && size >= 2) {
      std::swap(pieces[size - 2], pieces[size - 1]);
    } else if (kind == 2 && where + 1 < size) {
      std::swap(pieces[where], pieces[where + 1]);
    } else if (kind == 3 && size > 0) {
      pieces[where] = other;
    } else if (kind == 4 && size > 0) {
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(where));
    } else {
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(size == 0 ? 0 : where), other);
    }
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& p : pieces) s += p;
  return s;
}

// Random keys of 1..64 units, most of 41..64, against up to 50 words made
// from them by a few edits, or from nothing, of mixed lengths, so that
// lanes take words at every point of one another's; limits from 0 to past
// the lengths; now and then a word's last units left out of its length, as
// a caller cuts a long word. Every kernel agrees with the model.
TEST(LaneKernels, AgreeWithTheModelOnRandomLists) {
  for (const testing_support::NamedReading& named : testing_support::kReadings) {
    for (const bool transpositions : {false, true}) {
      Reading reading = named.reading;
      reading.transpositions = transpositions;
      reading.max_length = wordmatch::WHOLE_WORDS;
      SCOPED_TRACE(testing::Message() << named.name << ", transpositions " << transpositions);
      std::mt19937_64 rng(7 + 2 * static_cast<unsigned>(transpositions) +
                          4 * static_cast<unsigned>(&named - testing_support::kReadings));
      const std::vector<std::string>& all = testing_support::text_pieces();
      const int rounds = testing_support::rounds(80);
      for (int round = 0; round < rounds; ++round) {
        const auto want_n = std::uniform_int_distribution<std::size_t>(0, 3)(rng) == 0
                                ? std::uniform_int_distribution<std::size_t>(1, 40)(rng)
                                : std::uniform_int_distribution<std::size_t>(41, 64)(rng);
        // Mostly ASCII, so that words come near the key; the rest of the
        // pieces now and then.
        std::vector<std::string> pieces;
        std::u32string units;
        const bool plain = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
        while (units.size() < want_n) {
          const auto p =
              std::uniform_int_distribution<std::size_t>(0, plain ? 5 : all.size() - 1)(rng);
          pieces.push_back(all[p]);
          units =
              testing_support::model_units(joined(pieces), reading.characters, reading.fold_case,
                                           testing_support::folding(), want_n);
        }
        const std::size_t n = units.size();
        const LaneKey key = make_key(units, reading);

        Case c;
        const auto pick = std::uniform_int_distribution<int>(0, 9)(rng);
        c.limit = pick < 6   ? (n + 2) / 4 + 1
                  : pick < 8 ? std::uniform_int_distribution<std::size_t>(0, 4)(rng)
                             : std::uniform_int_distribution<std::size_t>(0, n + 20)(rng);
        c.words.resize(kSlots);
        c.shown.resize(kSlots);
        const auto count = std::uniform_int_distribution<std::size_t>(0, 50)(rng);
        std::vector<std::uint16_t> slots(kSlots);
        for (std::size_t s = 0; s < kSlots; ++s) slots[s] = static_cast<std::uint16_t>(s);
        std::shuffle(slots.begin(), slots.end(), rng);
        for (std::size_t i = 0; i < count; ++i) {
          const std::string word = std::uniform_int_distribution<int>(0, 4)(rng) == 0
                                       ? testing_support::random_text(rng, 80)
                                       : joined(edited(pieces, rng));
          const std::size_t m =
              testing_support::model_units(word, reading.characters, reading.fold_case,
                                           testing_support::folding(), SIZE_MAX)
                  .size();
          // A word cut short of its units, now and then.
          const std::size_t cut = std::uniform_int_distribution<int>(0, 5)(rng) == 0 && m > 0
                                      ? std::uniform_int_distribution<std::size_t>(0, m)(rng)
                                      : m;
          c.words[slots[i]] = word;
          // A word cut is shown whole, or cut to its first units, as the
          // searches cut a word past their length.
          c.shown[slots[i]] =
              cut < m && std::uniform_int_distribution<int>(0, 1)(rng) == 0
                  ? wordmatch::detail::cut_units(word, reading.characters, cut).size()
                  : word.size();
          if ((cut > n ? cut - n : n - cut) > c.limit) continue;
          c.at.push_back(slots[i]);
          c.lengths.push_back(static_cast<std::uint32_t>(cut));
        }
        for (std::uint64_t& bits : c.before) bits = rng();
        const Outcome want = model(units, c, reading);
        for (const Kernel& kernel : kKernels) {
          if (kernel.runs_here != nullptr && !kernel.runs_here()) continue;
          expect_same(run(kernel, key, c), want, c, kernel.name);
        }
        if (HasFailure()) {
          FAIL() << "key of " << n << " units: " << testing_support::show(joined(pieces))
                 << ", round " << round;
        }
      }
    }
  }
}

// Cases by hand: swaps at either end, which Levenshtein counts twice;
// the key's longest, a word of no units, the limit 0, and no words at all.
TEST(LaneKernels, MeasureCasesByHand) {
  const std::string base = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";  // 62
  struct Row {
    std::string key;
    std::string word;
    bool transpositions;
    std::size_t limit;
    int want;  // -1: not within the limit
  };
  const std::string k64 = base + "+-";
  std::string first_changed = k64 + std::string(29, '.');
  first_changed[0] = 'X';
  const Row rows[] = {
      {base, "ba" + base.substr(2), false, 3, 2},
      {base, "ba" + base.substr(2), true, 3, 1},
      {base, base.substr(0, 60) + "98", true, 1, 1},
      {base, base.substr(0, 60) + "98", false, 1, -1},
      {"ca" + base.substr(3), "abc" + base.substr(3), true, 3, 3},
      {"ca" + base.substr(3), "abc" + base.substr(3), false, 3, 3},
      {k64, k64, false, 0, 0},
      {k64, k64, true, 0, 0},
      {k64, k64.substr(1) + "x", false, 0, -1},
      {k64, k64.substr(1) + "x", false, 2, 2},
      {k64, "", false, 64, 64},
      {k64, "", true, 64, 64},
      {k64, k64 + std::string(30, '.'), false, 30, 30},
      {k64, first_changed, false, 29, -1},
      {k64, first_changed, true, 30, 30},
      {"x", std::string(40, 'x'), false, 39, 39},
      {"x", std::string(40, 'y'), true, 40, 40},
  };
  for (const Row& row : rows) {
    Reading reading;
    reading.transpositions = row.transpositions;
    const std::u32string units(row.key.begin(), row.key.end());
    const LaneKey key = make_key(units, reading);
    Case c;
    c.words.resize(kSlots);
    c.words[70] = row.word;
    c.limit = row.limit;
    c.at = {70};
    c.lengths = {static_cast<std::uint32_t>(row.word.size())};
    for (const Kernel& kernel : kKernels) {
      if (kernel.runs_here != nullptr && !kernel.runs_here()) continue;
      const Outcome got = run(kernel, key, c);
      SCOPED_TRACE(testing::Message() << kernel.name << ": " << testing_support::show(row.key)
                                      << " to " << testing_support::show(row.word));
      EXPECT_EQ((got.hits[1] >> 6 & 1) != 0, row.want >= 0);
      EXPECT_EQ(got.distances[70], row.want >= 0 ? row.want : kUntouched);
      // No words: nothing is touched.
      const Outcome none = run(kernel, key, Case{c.words, {}, {}, {}, c.limit, {}});
      EXPECT_EQ(none.hits[1], 0u);
      EXPECT_EQ(none.distances[70], kUntouched);
    }
  }
}

// Characters past ASCII that fold into it: KELVIN SIGN is k, and LONG S is
// s, against a key of ASCII.
TEST(LaneKernels, FoldCharactersIntoAscii) {
  Reading reading;
  reading.characters = true;
  reading.fold_case = true;
  const std::string text = std::string(45, 'k') + "s";
  const std::u32string units(text.begin(), text.end());
  const LaneKey key = make_key(units, reading);
  Case c;
  c.words.resize(kSlots);
  c.words[3] = std::string(44, 'K') + "\xe2\x84\xaa" + "\xc5\xbf";  // 46 characters
  c.at = {3};
  c.lengths = {46};
  c.limit = 0;
  for (const Kernel& kernel : kKernels) {
    if (kernel.runs_here != nullptr && !kernel.runs_here()) continue;
    const Outcome got = run(kernel, key, c);
    EXPECT_EQ(got.hits[0] >> 3 & 1, 1u) << kernel.name;
    EXPECT_EQ(got.distances[3], 0) << kernel.name;
  }
}

}  // namespace
