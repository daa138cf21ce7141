// SPDX-License-Identifier: MIT
// The searches through an index against a plain model: every word's distance
// to each key, and every pair's, by the full table, in each reading, at
// limits within the index's bound, past it and at the keys' thresholds, with
// every bound; lists in pieces; the interrupt; and read_units.
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "full_matrix_distance.h"
#include "test_words.h"
#include "text_model.h"

namespace {

using wordmatch::Nearest;
using wordmatch::Reading;
using wordmatch::WordIndex;

using testing_support::folding;

using Triple = std::tuple<std::size_t, std::size_t, int>;  // first, second, distance

constexpr std::size_t kFirst = 7;  // the position of the lists' first word

int threshold(std::size_t n) { return static_cast<int>((n + 2) / 4 + 1); }

// Pieces of the lists' words: a few letters in both cases, two of more
// bytes, a stray byte.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p = {
      "a", "b", "A", "B", "e", "\xc3\xa9", "\xc3\x89", "\xce\xa3", "\xcf\x83", "\xff"};
  return p;
}

std::string piece(std::mt19937& rng) {
  return pieces()[std::uniform_int_distribution<std::size_t>(0, pieces().size() - 1)(rng)];
}

// A word one to three edits of whole pieces from word (a piece of more
// bytes may be cut in a reading of bytes, which is as well).
std::string near_word(std::mt19937& rng, const std::string& word) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t n = static_cast<unsigned char>(word[at]) >= 0xC0 ? 2 : 1;
    n = std::min(n, word.size() - at);
    parts.push_back(word.substr(at, n));
    at += n;
  }
  for (int e = std::uniform_int_distribution<int>(1, 3)(rng); e > 0; --e) {
    const auto at = std::uniform_int_distribution<std::size_t>(0, parts.size())(rng);
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    if (kind == 0) {
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), piece(rng));
    } else if (at < parts.size() && kind == 1) {
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (at < parts.size() && kind == 2) {
      parts[at] = piece(rng);
    } else if (at + 1 < parts.size()) {
      std::swap(parts[at], parts[at + 1]);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

// A list of short words, of shortest to 7 pieces, many repeated or near one
// another, some of 38 to 44 pieces, the first pieces of one long stem, so
// that they meet across MAX_WORD_LEN.
std::vector<std::string> make_list(std::mt19937& rng, std::size_t size, std::size_t shortest = 0) {
  std::vector<std::string> stem(44);
  for (std::string& p : stem) p = piece(rng);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < size; ++i) {
    const int kind = words.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind <= 3) {
      const bool is_long = std::uniform_int_distribution<int>(0, 15)(rng) == 0;
      std::string w;
      if (is_long) {
        const auto n = std::uniform_int_distribution<std::size_t>(38, 44)(rng);
        for (std::size_t p = 0; p < n; ++p) w += stem[p];
      } else {
        const auto n = std::uniform_int_distribution<std::size_t>(shortest, 7)(rng);
        for (std::size_t p = 0; p < n; ++p) w += piece(rng);
      }
      words.push_back(w);
      continue;
    }
    const std::string& from =
        words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
    words.push_back(kind <= 5 ? from : near_word(rng, from));
  }
  return words;
}

std::u32string units_of(const std::string& word, Reading reading) {
  return testing_support::model_units(word, reading.characters, reading.fold_case, folding(),
                                      reading.max_length);
}

// Every word's distance to a key, and the lengths, as the model reads them.
struct KeyModel {
  std::size_t n = 0;
  std::vector<std::size_t> lengths;
  std::vector<int> distances;

  // The words within limit (the key's threshold when -1), in list order.
  std::vector<Nearest> within(int limit) const {
    const int l = limit < 0 ? threshold(n) : limit;
    std::vector<Nearest> out;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::size_t m = lengths[i];
      if ((n > m ? n - m : m - n) <= static_cast<std::size_t>(l) && distances[i] <= l) {
        out.push_back({kFirst + i, static_cast<std::int16_t>(distances[i])});
      }
    }
    return out;
  }
};

KeyModel model_key(const std::string& key, const std::vector<std::u32string>& units,
                   Reading reading) {
  KeyModel model;
  const std::u32string k = units_of(key, reading);
  model.n = k.size();
  for (const std::u32string& w : units) {
    model.lengths.push_back(w.size());
    model.distances.push_back(
        testing_support::full_matrix_distance<char32_t>(k, w, reading.transpositions));
  }
  return model;
}

std::vector<Nearest> ranked(std::vector<Nearest> hits, std::size_t k) {
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Nearest& a, const Nearest& b) { return a.distance < b.distance; });
  if (hits.size() > k) hits.resize(k);
  return hits;
}

std::vector<std::pair<std::size_t, int>> flat(const std::vector<Nearest>& hits) {
  std::vector<std::pair<std::size_t, int>> out;
  out.reserve(hits.size());
  for (const Nearest& h : hits) out.emplace_back(h.position, h.distance);
  return out;
}

// Every pair within its limit (the larger of its words' thresholds when -1),
// in order by first, distance and second.
std::vector<Triple> model_pairs(const std::vector<std::u32string>& units, int limit,
                                bool transpositions) {
  std::vector<Triple> pairs;
  for (std::size_t i = 0; i < units.size(); ++i) {
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const std::size_t n = units[i].size();
      const std::size_t m = units[j].size();
      const int l = limit >= 0 ? limit : std::max(threshold(n), threshold(m));
      if ((n > m ? n - m : m - n) > static_cast<std::size_t>(l)) continue;
      const int d =
          testing_support::full_matrix_distance<char32_t>(units[i], units[j], transpositions);
      if (d <= l) pairs.emplace_back(kFirst + i, kFirst + j, d);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Triple& a, const Triple& b) {
    return std::tie(std::get<0>(a), std::get<2>(a), std::get<1>(a)) <
           std::tie(std::get<0>(b), std::get<2>(b), std::get<1>(b));
  });
  return pairs;
}

// What a sink of pairs is handed, each batch checked to be in order.
struct Gathered {
  std::vector<Triple> pairs;
  void operator()(const wordmatch::Pair* p, std::size_t count) {
    EXPECT_GT(count, 0u);
    for (std::size_t i = 0; i < count; ++i)
      pairs.emplace_back(p[i].first, p[i].second, p[i].distance);
  }
};

std::vector<Triple> index_pairs(const WordIndex& index, std::size_t from, std::size_t to, int limit,
                                Reading reading) {
  Gathered g;
  EXPECT_TRUE(wordmatch::pairs_within(
      index, from, to, static_cast<std::int16_t>(limit), reading,
      [](void* c, const wordmatch::Pair* p, std::size_t n) { (*static_cast<Gathered*>(c))(p, n); },
      &g));
  return g.pairs;
}

// nearest_each through the index with a sink that keeps the first k by
// rank as keep_nearest does, lowering the limit: what it kept, and the
// limit at the end.
std::pair<std::vector<Nearest>, int> each_kept(const WordIndex& index, const std::string& key,
                                               int limit, Reading reading, std::size_t k) {
  struct Keep {
    std::size_t k;
    std::vector<Nearest> kept;
  } keep{k, {}};
  const std::int16_t end = wordmatch::nearest_each(
      index, key, static_cast<std::int16_t>(limit), reading,
      [](void* c, const Nearest* hits, std::size_t n, std::int16_t& l) {
        auto& s = *static_cast<Keep*>(c);
        EXPECT_GT(n, 0u);
        EXPECT_LE(n, 1024u);
        s.kept.insert(s.kept.end(), hits, hits + n);
        s.kept.resize(wordmatch::keep_nearest(s.kept.data(), s.kept.size(), s.k, l));
      },
      &keep);
  return {keep.kept, end};
}

// The same sink over the list scanned.
std::pair<std::vector<Nearest>, int> scan_kept(const std::vector<std::string_view>& views,
                                               const std::string& key, int limit, Reading reading,
                                               std::size_t k) {
  std::vector<Nearest> kept;
  const std::int16_t end = wordmatch::nearest_each(
      key, static_cast<std::int16_t>(limit), views.data(), views.size(), kFirst, reading,
      [&](const Nearest* hits, std::size_t n, std::int16_t& l) {
        kept.insert(kept.end(), hits, hits + n);
        kept.resize(wordmatch::keep_nearest(kept.data(), kept.size(), k, l));
      });
  return {kept, end};
}

struct Named {
  std::string name;
  Reading reading;
};

// Each of the four readings with a cut at 40, below it and none, with and
// without transpositions.
std::vector<Named> readings() {
  std::vector<Named> out;
  for (const testing_support::NamedReading& r : testing_support::kReadings) {
    for (const std::size_t cut : {std::size_t{40}, std::size_t{5}, wordmatch::WHOLE_WORDS}) {
      for (const bool swaps : {false, true}) {
        Reading reading = r.reading;
        reading.max_length = cut;
        reading.transpositions = swaps;
        out.push_back({std::string(r.name) + ", cut " +
                           (cut == wordmatch::WHOLE_WORDS ? "whole" : std::to_string(cut)) +
                           (swaps ? ", transpositions" : ""),
                       reading});
      }
    }
  }
  return out;
}

constexpr int kLimits[] = {-1, 0, 1, 2, 3};
constexpr std::int16_t kBounds[] = {wordmatch::LENGTHS_ONLY, 0, 1, 2};

// nearest_words and nearest_each through the index give what the model
// gives, for every bound, and for an index that folds searched without
// folding.
TEST(WordIndex, SearchesAgreeWithModel) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(2512);
  for (const Named& r : readings()) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 70)(rng);
    const std::vector<std::string> words = make_list(rng, size);
    const testing_support::ExactList list(words);
    std::vector<std::u32string> units;
    units.reserve(words.size());
    for (const std::string& w : words) units.push_back(units_of(w, r.reading));
    std::vector<std::string> keys = {"", "a", "ab", std::string("\xc3\xa9") + "b",
                                     std::string(44, 'a')};
    for (int i = 0; i < 6 && size > 0; ++i) {
      const std::string& w = words[std::uniform_int_distribution<std::size_t>(0, size - 1)(rng)];
      keys.push_back(i % 2 == 0 ? w : near_word(rng, w));
    }
    for (const std::string& w : words) {
      // A key near the long words.
      if (w.size() > 40 && keys.size() < 14) keys.push_back(near_word(rng, w));
    }
    std::vector<KeyModel> models;
    models.reserve(keys.size());
    for (const std::string& key : keys) models.push_back(model_key(key, units, r.reading));
    // The index in the search's reading, and in others: folded otherwise
    // (one that folds serves a search that does not, not the other way),
    // cut otherwise (its length order serves any cut), and in the other
    // units (it serves nothing).
    Reading folded_otherwise = r.reading;
    folded_otherwise.fold_case = !folded_otherwise.fold_case;
    Reading cut_otherwise = r.reading;
    cut_otherwise.max_length = r.reading.max_length == 40 ? wordmatch::WHOLE_WORDS : 40;
    Reading other_units = r.reading;
    other_units.characters = !other_units.characters;
    for (const std::int16_t bound : kBounds) {
      // Each other reading where it matters: folding for the deletions, the
      // cut for the length order, alone or past the deletions.
      const std::int16_t where[] = {bound, 1, bound == 2 ? bound : wordmatch::LENGTHS_ONLY, 2};
      const Reading builds[] = {r.reading, folded_otherwise, cut_otherwise, other_units};
      for (std::size_t v = 0; v < 4; ++v) {
        if (where[v] != bound) continue;
        const Reading built = builds[v];
        const WordIndex index(list.views.data(), size, kFirst, built, bound);
        ASSERT_EQ(index.size(), size);
        for (std::size_t q = 0; q < keys.size(); ++q) {
          for (const int limit : kLimits) {
            SCOPED_TRACE(
                r.name + ", size " + std::to_string(size) + ", bound " + std::to_string(bound) +
                (built.fold_case != r.reading.fold_case ? ", index folded otherwise" : "") +
                (built.max_length != r.reading.max_length ? ", index cut otherwise" : "") +
                (built.characters != r.reading.characters ? ", index of other units" : "") +
                ", limit " + std::to_string(limit) + ", key " + testing_support::show(keys[q]));
            const std::vector<Nearest> all = models[q].within(limit);
            std::vector<Nearest> result(size + 1);
            for (const std::size_t k : {std::size_t{1}, std::size_t{3}, size + 1}) {
              const std::size_t got = wordmatch::nearest_words(
                  index, keys[q], static_cast<std::int16_t>(limit), r.reading, result.data(), k);
              EXPECT_EQ(flat({result.begin(), result.begin() + static_cast<std::ptrdiff_t>(got)}),
                        flat(ranked(all, k)))
                  << "k " << k;
            }
            std::vector<Nearest> each;
            wordmatch::nearest_each(
                index, keys[q], static_cast<std::int16_t>(limit), r.reading,
                [](void* c, const Nearest* hits, std::size_t n, std::int16_t&) {
                  static_cast<std::vector<Nearest>*>(c)->insert(
                      static_cast<std::vector<Nearest>*>(c)->end(), hits, hits + n);
                },
                &each);
            EXPECT_EQ(flat(each), flat(all));
            const auto kept = each_kept(index, keys[q], limit, r.reading, 2);
            const auto want = scan_kept(list.views, keys[q], limit, r.reading, 2);
            EXPECT_EQ(flat(kept.first), flat(want.first));
            EXPECT_EQ(kept.second, want.second);
          }
        }
      }
    }
  }
}

// The pairs through the index give what the model gives, for every bound;
// pieces of first positions, and two indexes of two pieces with the pairs
// between them, give what one call gives.
TEST(WordIndex, PairsAgreeWithModel) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(1225);
  for (const Named& r : readings()) {
    const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 70)(rng);
    const std::vector<std::string> words = make_list(rng, size);
    const testing_support::ExactList list(words);
    std::vector<std::u32string> units;
    units.reserve(words.size());
    for (const std::string& w : words) units.push_back(units_of(w, r.reading));
    const auto cut = std::uniform_int_distribution<std::size_t>(0, size)(rng);
    for (const std::int16_t bound : kBounds) {
      const WordIndex index(list.views.data(), size, kFirst, r.reading, bound);
      const WordIndex front(list.views.data(), cut, kFirst, r.reading, bound);
      const WordIndex back(list.views.data() + cut, size - cut, kFirst + cut, r.reading, bound);
      for (const int limit : kLimits) {
        SCOPED_TRACE(r.name + ", size " + std::to_string(size) + ", bound " +
                     std::to_string(bound) + ", limit " + std::to_string(limit) + ", cut " +
                     std::to_string(cut));
        const std::vector<Triple> want = model_pairs(units, limit, r.reading.transpositions);
        ASSERT_EQ(index_pairs(index, 0, size, limit, r.reading), want);
        std::vector<Triple> pieces = index_pairs(index, 0, cut, limit, r.reading);
        const std::vector<Triple> rest = index_pairs(index, cut, size, limit, r.reading);
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        EXPECT_EQ(pieces, want);
        Gathered g;
        EXPECT_TRUE(wordmatch::pairs_between(
            list.views.data(), cut, kFirst, back, static_cast<std::int16_t>(limit), r.reading,
            [](void* c, const wordmatch::Pair* p, std::size_t n) {
              (*static_cast<Gathered*>(c))(p, n);
            },
            &g));
        std::vector<Triple> two = index_pairs(front, 0, cut, limit, r.reading);
        const std::vector<Triple> behind = index_pairs(back, 0, size - cut, limit, r.reading);
        two.insert(two.end(), g.pairs.begin(), g.pairs.end());
        two.insert(two.end(), behind.begin(), behind.end());
        std::sort(two.begin(), two.end(), [](const Triple& a, const Triple& b) {
          return std::tie(std::get<0>(a), std::get<2>(a), std::get<1>(a)) <
                 std::tie(std::get<0>(b), std::get<2>(b), std::get<1>(b));
        });
        EXPECT_EQ(two, want);
      }
    }
  }
}

// Over blocks of 1024 first positions and past the scan's parts, the
// pairs and searches through the index give the scan's.
TEST(WordIndex, LongListsGiveTheScans) {
  std::mt19937 rng(31);
  const std::vector<std::string> words = make_list(rng, 1200, 3);
  const testing_support::ExactList list(words);
  Reading characters;
  characters.characters = true;
  characters.fold_case = true;
  for (const Reading reading : {Reading{}, characters}) {
    const WordIndex index(list.views.data(), words.size(), kFirst, reading, 2);
    for (const int limit : {reading.characters ? 2 : 1}) {
      Gathered g;
      ASSERT_TRUE(wordmatch::pairs_within(list.views.data(), words.size(), kFirst,
                                          static_cast<std::int16_t>(limit), reading, g));
      EXPECT_EQ(index_pairs(index, 0, words.size(), limit, reading), g.pairs);
      EXPECT_EQ(index_pairs(index, 1000, 1150, limit, reading).size(),
                static_cast<std::size_t>(
                    std::count_if(g.pairs.begin(), g.pairs.end(), [](const Triple& t) {
                      return std::get<0>(t) >= kFirst + 1000 && std::get<0>(t) < kFirst + 1150;
                    })));
    }
  }
  // Keys with more than 1024 words within the limit, handed in pieces.
  const std::vector<std::string> dense = make_list(rng, 2100);
  const testing_support::ExactList dense_list(dense);
  std::size_t most = 0;
  for (const Reading reading : {characters}) {
    const WordIndex index(dense_list.views.data(), dense.size(), kFirst, reading, 2);
    for (const std::string key : {"ab", "\xc3\xa9"}) {
      const auto kept = each_kept(index, key, 3, reading, 1500);
      const auto want = scan_kept(dense_list.views, key, 3, reading, 1500);
      EXPECT_EQ(flat(kept.first), flat(want.first));
      EXPECT_EQ(kept.second, want.second);
      most = std::max(most, want.first.size());
    }
  }
  EXPECT_GT(most, 1024u);
}

// Threads searching one index at once each get what one thread gets.
TEST(WordIndex, ThreadsShareOneIndex) {
  std::mt19937 rng(88);
  const std::vector<std::string> words = make_list(rng, 800, 3);
  const testing_support::ExactList list(words);
  const WordIndex index(list.views.data(), words.size(), 0, {}, 2);
  const auto search = [&](std::size_t from, std::size_t to) {
    std::vector<std::pair<std::size_t, int>> out;
    std::vector<Nearest> result(8);
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t n = wordmatch::nearest_words(index, words[i], 1, {}, result.data(), 8);
      const std::vector<std::pair<std::size_t, int>> f =
          flat({result.begin(), result.begin() + static_cast<std::ptrdiff_t>(n)});
      out.insert(out.end(), f.begin(), f.end());
    }
    for (const Triple& p : index_pairs(index, from, to, 1, {})) {
      out.emplace_back(std::get<0>(p) * 4096 + std::get<1>(p), std::get<2>(p));
    }
    return out;
  };
  constexpr std::size_t kThreads = 4;
  const std::size_t piece = words.size() / kThreads;
  std::vector<std::vector<std::pair<std::size_t, int>>> got(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { got[t] = search(t * piece, (t + 1) * piece); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(got[t], search(t * piece, (t + 1) * piece)) << "thread " << t;
  }
}

// A stop while the index is built leaves it empty; a stop in its pairs
// returns false with whole blocks of the answer handed, and nothing after.
TEST(WordIndex, InterruptStops) {
  std::mt19937 rng(4);
  const std::vector<std::string> words = make_list(rng, 1300, 3);
  const testing_support::ExactList list(words);
  wordmatch::Interrupt stop;
  stop.poll = [](void*) { return true; };
  for (const std::int16_t bound : kBounds) {
    const WordIndex stopped(list.views.data(), words.size(), 0, {}, bound, stop);
    EXPECT_EQ(stopped.size(), 0u);
    Nearest result[4];
    EXPECT_EQ(wordmatch::nearest_words(stopped, "ab", 2, {}, result, 4), 0u);
    // A search through an index stopped at once finds nothing.
    const WordIndex index(list.views.data(), words.size(), 0, {}, bound);
    EXPECT_EQ(wordmatch::nearest_words(index, "ab", 2, {}, result, 4, stop), 0u);
    std::size_t handed = 0;
    wordmatch::nearest_each(
        index, "ab", 2, {},
        [&handed](const Nearest*, std::size_t n, std::int16_t&) { handed += n; }, stop);
    EXPECT_EQ(handed, 0u);
  }
  for (const std::int16_t limit : {std::int16_t{1}, wordmatch::KEY_THRESHOLD}) {
    const WordIndex index(list.views.data(), words.size(), 0, {}, 2);
    const std::vector<Triple> all = index_pairs(index, 0, words.size(), limit, {});
    for (const long until : {0L, 17L, 100000000L}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", stop after " + std::to_string(until));
      struct Poll {
        long until;
        long asked = 0;
      } poll{until};
      wordmatch::Interrupt interrupt;
      interrupt.context = &poll;
      interrupt.poll = [](void* c) {
        auto& p = *static_cast<Poll*>(c);
        return p.asked++ >= p.until;
      };
      Gathered g;
      const bool done = wordmatch::pairs_within(
          index, 0, words.size(), limit, {},
          [](void* c, const wordmatch::Pair* p, std::size_t n) {
            (*static_cast<Gathered*>(c))(p, n);
          },
          &g, interrupt);
      EXPECT_EQ(done, until == 100000000L);
      ASSERT_LE(g.pairs.size(), all.size());
      EXPECT_TRUE(std::equal(g.pairs.begin(), g.pairs.end(), all.begin()));
      if (until == 17) {
        EXPECT_LT(g.pairs.size(), all.size());
      }
      if (!done && !g.pairs.empty() && g.pairs.size() < all.size()) {
        EXPECT_GT(std::get<0>(all[g.pairs.size()]) / 1024, std::get<0>(g.pairs.back()) / 1024);
      }
      if (until == 0) {
        EXPECT_TRUE(g.pairs.empty());
      }
    }
  }
}

// An index moved from is empty, and searches through it find nothing; the
// one moved to searches as the first did.
TEST(WordIndex, MovedFromIsEmpty) {
  const std::vector<std::string> words = {"ab", "abc", "b", ""};
  const testing_support::ExactList list(words);
  WordIndex index(list.views.data(), words.size(), 7, {}, 1);
  WordIndex moved(std::move(index));
  Nearest result[4];
  EXPECT_EQ(wordmatch::nearest_words(moved, "ab", 1, {}, result, 4), 3u);
  EXPECT_EQ(result[0].position, 7u);
  EXPECT_EQ(index.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(index.memory(), 0u);
  EXPECT_EQ(wordmatch::nearest_words(index, "ab", 1, {}, result, 4), 0u);
  std::size_t handed = 0;
  wordmatch::nearest_each(index, "ab", 1, {},
                          [&handed](const Nearest*, std::size_t n, std::int16_t&) { handed += n; });
  EXPECT_EQ(handed, 0u);
  EXPECT_TRUE(wordmatch::pairs_within(index, 0, 0, 1, {}, [](const wordmatch::Pair*, std::size_t) {
    ADD_FAILURE() << "a pair of no words";
  }));
  // Moved to again, and assigned over, each keeps what it was given.
  WordIndex again(std::move(index));
  EXPECT_EQ(again.size(), 0u);
  again = std::move(moved);
  EXPECT_EQ(again.size(), words.size());
  EXPECT_EQ(again.first(), 7u);
}

// A word's units as each reading reads them: bytes, folded, characters with
// strays, cut, and the room smaller than the count.
TEST(ReadUnits, ReadsAsTheReadingSays) {
  Reading folded;
  folded.fold_case = true;
  Reading characters;
  characters.characters = true;
  Reading both = characters;
  both.fold_case = true;
  Reading cut = both;
  cut.max_length = 2;
  struct Case {
    const char* word;
    Reading reading;
    std::size_t room;
    std::u32string want;  // the units written
    std::size_t count;
  };
  const Case cases[] = {
      {"AbC", {}, 8, U"AbC", 3},
      {"AbC", folded, 8, U"abc", 3},
      {"\xc3\x89t\xc3\xa9", {}, 8, U"\xc3\x89t\xc3\xa9", 5},
      {"\xc3\x89t\xc3\xa9", characters, 8, U"\u00c9t\u00e9", 3},
      {"\xc3\x89T\xce\xa3", both, 8, U"\u00e9t\u03c3", 3},
      {"a\xff"
       "b\xc3",
       characters,
       8,
       {U'a', char32_t{0x1100FF}, U'b', char32_t{0x1100C3}},
       4},
      {"\xc3\x89T\xce\xa3", cut, 8, U"\u00e9t", 2},
      {"abcdef", {}, 3, U"abc", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::show(c.word));
    std::u32string out(c.room, U'\0');
    const std::size_t n = wordmatch::read_units(c.word, c.reading, out.data(), c.room);
    EXPECT_EQ(n, c.count);
    out.resize(std::min(n, c.room));
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
