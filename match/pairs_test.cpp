// SPDX-License-Identifier: MIT
// The pairs of a list: against every pair worked out by the full table, in
// each reading, at the words' own thresholds and at set limits; a list in
// pieces against one call; and the interrupt.
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "test_words.h"
#include "text_model.h"

namespace {

using wordmatch::Pair;
using wordmatch::Reading;

using testing_support::folding;
using testing_support::kReadings;
using testing_support::NamedReading;

using Triple = std::tuple<std::size_t, std::size_t, int>;  // first, second, distance

std::string cut_name(std::size_t cut) {
  return cut == wordmatch::WHOLE_WORDS ? "whole" : std::to_string(cut);
}

int threshold(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>((n + 2) / 4 + 1, 32767));
}

// Pieces a word is cut into, so that edits to it keep whole characters.
std::vector<std::string> pieces_of(const std::string& word) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(word[at]);
    if (lead >= 0xF0) {
      n = 4;
    } else if (lead >= 0xE0) {
      n = 3;
    } else if (lead >= 0xC0) {
      n = 2;
    }
    n = std::min(n, word.size() - at);
    pieces.push_back(word.substr(at, n));
    at += n;
  }
  return pieces;
}

// A word a few edits from word: pieces inserted, deleted, replaced or
// swapped with the next.
std::string near_word(std::mt19937& rng, const std::string& word) {
  const std::vector<std::string>& pool = testing_support::text_pieces();
  std::vector<std::string> pieces = pieces_of(word);
  const int edits = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int e = 0; e < edits; ++e) {
    const std::string piece =
        pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    const auto at = std::uniform_int_distribution<std::size_t>(0, pieces.size())(rng);
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0:
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), piece);
        break;
      case 1:
        if (at < pieces.size()) pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 2:
        if (at < pieces.size()) pieces[at] = piece;
        break;
      default:
        if (at + 1 < pieces.size()) std::swap(pieces[at], pieces[at + 1]);
        break;
    }
  }
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

// A list of size words, many near others and some repeated: new words of
// up to 8 pieces, some far longer when long is set, each later word as
// likely a repeat or a near copy of one before it.
std::vector<std::string> near_list(std::mt19937& rng, std::size_t size, bool long_words) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < size; ++i) {
    const int kind = words.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind <= 3) {
      const bool is_long = long_words && std::uniform_int_distribution<int>(0, 30)(rng) == 0;
      words.push_back(testing_support::random_text(rng, is_long ? 90 : 8));
      if (is_long) words.back() += std::string(40, 'e');
      continue;
    }
    const std::string& from =
        words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
    words.push_back(kind <= 5 ? from : near_word(rng, from));
  }
  return words;
}

// The words' units, as the model reads them.
std::vector<std::u32string> model_list(const std::vector<std::string>& words, Reading reading) {
  std::vector<std::u32string> units;
  units.reserve(words.size());
  for (const std::string& w : words) {
    units.push_back(testing_support::model_units(w, reading.characters, reading.fold_case,
                                                 folding(), reading.max_length));
  }
  return units;
}

// The pairs i < j of the list that some limit of the tests, 0 to 3 or
// their own thresholds, may let in, with their distances by the full table.
struct Candidate {
  std::size_t first;
  std::size_t second;
  int distance;
  int own;  // the larger threshold of the two
};

std::vector<Candidate> model_candidates(const std::vector<std::u32string>& units,
                                        bool transpositions) {
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < units.size(); ++i) {
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const std::size_t n = units[i].size();
      const std::size_t m = units[j].size();
      const int own = std::max(threshold(n), threshold(m));
      if (static_cast<int>(n > m ? n - m : m - n) > std::max(own, 3)) continue;
      candidates.push_back(
          {i, j,
           testing_support::full_matrix_distance<char32_t>(units[i], units[j], transpositions),
           own});
    }
  }
  return candidates;
}

// Every pair of the candidates within its limit (their own thresholds when
// limit is -1), in order by first, then distance, then second.
std::vector<Triple> model_pairs(const std::vector<Candidate>& candidates, int limit) {
  std::vector<Triple> pairs;
  for (const Candidate& c : candidates) {
    if (c.distance <= (limit >= 0 ? limit : c.own))
      pairs.emplace_back(c.first, c.second, c.distance);
  }
  std::sort(pairs.begin(), pairs.end(), [](const Triple& a, const Triple& b) {
    return std::tie(std::get<0>(a), std::get<2>(a), std::get<1>(a)) <
           std::tie(std::get<0>(b), std::get<2>(b), std::get<1>(b));
  });
  return pairs;
}

bool handed_before(const Triple& a, const Triple& b) {
  return std::tie(std::get<0>(a), std::get<2>(a), std::get<1>(a)) <
         std::tie(std::get<0>(b), std::get<2>(b), std::get<1>(b));
}

// Gathers what a sink is handed, and checks that no batch is empty.
struct Gathered {
  std::vector<Triple> pairs;
  void operator()(const Pair* p, std::size_t count) {
    EXPECT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i) {
      pairs.emplace_back(p[i].first, p[i].second, p[i].distance);
    }
  }
};

std::vector<Triple> within(const testing_support::ExactList& list, std::size_t from, std::size_t to,
                           int limit, Reading reading) {
  Gathered g;
  EXPECT_TRUE(wordmatch::pairs_within(list.views.data() + from, to - from, from,
                                      static_cast<std::int16_t>(limit), reading, g));
  return g.pairs;
}

std::vector<Triple> between(const testing_support::ExactList& list, std::size_t a_from,
                            std::size_t a_to, std::size_t b_from, std::size_t b_to, int limit,
                            Reading reading) {
  Gathered g;
  EXPECT_TRUE(wordmatch::pairs_between(list.views.data() + a_from, a_to - a_from, a_from,
                                       list.views.data() + b_from, b_to - b_from, b_from,
                                       static_cast<std::int16_t>(limit), reading, g));
  return g.pairs;
}

// The readings the tests take: each of the four, with a cut at 40, below
// it, above it (long words cut, the long words' path) and none, with and
// without transpositions.
std::vector<std::pair<std::string, Reading>> readings() {
  std::vector<std::pair<std::string, Reading>> out;
  const std::size_t cuts[] = {40, 5, 60, wordmatch::WHOLE_WORDS};
  for (const NamedReading& r : kReadings) {
    for (const std::size_t cut : cuts) {
      for (const bool transpositions : {false, true}) {
        Reading reading = r.reading;
        reading.max_length = cut;
        reading.transpositions = transpositions;
        out.emplace_back(std::string(r.name) + ", cut " + cut_name(cut) +
                             (transpositions ? ", transpositions" : ""),
                         reading);
      }
    }
  }
  return out;
}

// Every pair within the limit, once, in order, as the full table finds
// them: small lists in every reading, and lists across the edges of the
// blocks of first positions, with the words' own thresholds and limits of
// 0 to 3.
TEST(PairsWithin, AgreesWithFullMatrixModel) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(9021);
  int round = 0;
  for (const auto& [name, reading] : readings()) {
    ++round;
    const std::size_t size = round % 8 == 0
                                 ? testing_support::chunk_edge(rng) % 2100
                                 : std::uniform_int_distribution<std::size_t>(0, 260)(rng);
    const std::vector<std::string> words = near_list(rng, size, reading.max_length > 40);
    const testing_support::ExactList list(words);
    const std::vector<Candidate> candidates =
        model_candidates(model_list(words, reading), reading.transpositions);
    for (int limit = -1; limit <= 3; ++limit) {
      SCOPED_TRACE(name + ", size " + std::to_string(size) + ", limit " + std::to_string(limit));
      const std::vector<Triple> want = model_pairs(candidates, limit);
      const std::vector<Triple> got = within(list, 0, size, limit, reading);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t p = 0; p < got.size(); ++p) {
        ASSERT_EQ(got[p], want[p])
            << "pair " << p << ": " << testing_support::show(words[std::get<0>(want[p])]) << " "
            << testing_support::show(words[std::get<1>(want[p])]);
      }
      if (limit == -1 && size > 50) {
        EXPECT_FALSE(want.empty());
      }
    }
  }
}

// A word pairs with a longer one by the longer one's threshold, up to the
// longest that threshold lets in, and no further.
TEST(PairsWithin, TheLongerWordsThresholdSetsThePairsLimit) {
  // "aaaa" has threshold 2, "aaaaaaa" 3: 3 apart, a pair; "aaaaaaaa", 4
  // apart at threshold 3, is none, nor is "bbb", 4 from "aaaa".
  const std::vector<std::string> words = {"aaaa", "bbb", "aaaaaaa", "aaaaaaaa", "aaaa"};
  const testing_support::ExactList list(words);
  const std::vector<Triple> want = {{0, 4, 0}, {0, 2, 3}, {2, 3, 1}, {2, 4, 3}};
  EXPECT_EQ(within(list, 0, words.size(), -1, {}), want);
  EXPECT_EQ(model_pairs(model_candidates(model_list(words, {}), false), -1), want);
}

// A list cut in pieces at random points, each piece by itself and each two
// together, gives the pairs of one call.
TEST(PairsBetween, PiecesGiveWhatOneCallGives) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(5150);
  const std::vector<std::pair<std::string, Reading>> all = readings();
  for (int round = 0; round < 12; ++round) {
    const auto& [name, reading] = all[static_cast<std::size_t>(round * 7) % all.size()];
    const std::size_t size = round % 3 == 0
                                 ? std::uniform_int_distribution<std::size_t>(1025, 2600)(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 400)(rng);
    const std::vector<std::string> words = near_list(rng, size, reading.max_length > 40);
    const testing_support::ExactList list(words);
    std::vector<std::size_t> cuts = {0, size};
    const int pieces = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int p = 0; p < pieces; ++p) {
      cuts.push_back(std::uniform_int_distribution<std::size_t>(0, size)(rng));
    }
    if (size > 1024 && round % 2 == 0) cuts.push_back(1024);
    std::sort(cuts.begin(), cuts.end());
    const int limit = round % 2 == 0 ? -1 : round % 4;
    SCOPED_TRACE(name + ", size " + std::to_string(size) + ", " + std::to_string(cuts.size() - 1) +
                 " pieces, limit " + std::to_string(limit));
    const std::vector<Triple> want = within(list, 0, size, limit, reading);
    std::vector<Triple> got;
    for (std::size_t p = 0; p + 1 < cuts.size(); ++p) {
      std::vector<Triple> piece = within(list, cuts[p], cuts[p + 1], limit, reading);
      EXPECT_TRUE(std::is_sorted(piece.begin(), piece.end(), handed_before));
      got.insert(got.end(), piece.begin(), piece.end());
      for (std::size_t q = p + 1; q + 1 < cuts.size(); ++q) {
        std::vector<Triple> two =
            between(list, cuts[p], cuts[p + 1], cuts[q], cuts[q + 1], limit, reading);
        EXPECT_TRUE(std::is_sorted(two.begin(), two.end(), handed_before));
        for (const Triple& t : two) {
          ASSERT_TRUE(std::get<0>(t) >= cuts[p] && std::get<0>(t) < cuts[p + 1]);
          ASSERT_TRUE(std::get<1>(t) >= cuts[q] && std::get<1>(t) < cuts[q + 1]);
        }
        got.insert(got.end(), two.begin(), two.end());
      }
    }
    std::sort(got.begin(), got.end(), handed_before);
    ASSERT_EQ(got, want);
    if (size > 1024) {
      EXPECT_FALSE(want.empty());
    }
  }
}

// The interrupt, asked before each block's part of the list and every 64
// words: a stop returns false at once, what was handed being the first
// blocks of the whole answer; no stop changes nothing.
TEST(PairsWithin, InterruptStopsTheCall) {
  std::mt19937 rng(77);
  const std::vector<std::string> words = near_list(rng, 5000, false);
  const testing_support::ExactList list(words);
  const std::vector<Triple> all = within(list, 0, words.size(), -1, {});
  ASSERT_FALSE(all.empty());
  struct Poll {
    long until;  // polls answered no before the stop
    long asked = 0;
    long after = 0;  // polls after the stop
  };
  for (const long until : {0L, 1L, 40L, 150L, 1000000L}) {
    SCOPED_TRACE("stop after " + std::to_string(until) + " polls");
    Poll poll{until};
    wordmatch::Interrupt interrupt;
    interrupt.context = &poll;
    interrupt.poll = [](void* context) {
      auto& p = *static_cast<Poll*>(context);
      if (p.asked > p.until) ++p.after;
      return p.asked++ >= p.until;
    };
    Gathered g;
    const bool done = wordmatch::pairs_within(list.views.data(), words.size(), 0,
                                              wordmatch::KEY_THRESHOLD, {}, g, interrupt);
    EXPECT_EQ(poll.after, 0);
    ASSERT_LE(g.pairs.size(), all.size());
    EXPECT_TRUE(std::equal(g.pairs.begin(), g.pairs.end(), all.begin()));
    if (until == 1000000L) {
      EXPECT_TRUE(done);
      EXPECT_EQ(g.pairs, all);
    } else {
      EXPECT_FALSE(done);
      EXPECT_LT(g.pairs.size(), all.size());
      // Only whole blocks of 1024 first positions are handed.
      if (!g.pairs.empty() && g.pairs.size() < all.size()) {
        EXPECT_GT(std::get<0>(all[g.pairs.size()]) / 1024, std::get<0>(g.pairs.back()) / 1024);
      }
      if (until == 0) {
        EXPECT_TRUE(g.pairs.empty());
      }
    }
  }
  // pairs_between hears it too.
  Gathered g;
  wordmatch::Interrupt stop;
  stop.poll = [](void*) { return true; };
  EXPECT_FALSE(wordmatch::pairs_between(list.views.data(), 2000, 0, list.views.data() + 2000, 3000,
                                        2000, 2, {}, g, stop));
  EXPECT_TRUE(g.pairs.empty());
}

}  // namespace
