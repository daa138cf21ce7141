// SPDX-License-Identifier: MIT
// The list search with its words recoded a chunk at a time, and many keys
// searched at once: against the model, on chunks whose alphabets reach and
// pass their size, and the search of many keys against one search a key.
#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_words.h"
#include "text_model.h"

namespace {

using testing_support::Hit;
using wordmatch::Nearest;
using wordmatch::Reading;

using testing_support::folding;
using testing_support::kReadings;
using testing_support::NamedReading;

// The cuts that take the search's three ways: whole, at 40, below it.
const std::size_t kCuts[] = {wordmatch::WHOLE_WORDS, 40, 6};

std::string cut_name(std::size_t cut) {
  return cut == wordmatch::WHOLE_WORDS ? "whole" : std::to_string(cut);
}

// Ranks all of a key's hits, given in list order, and keeps the first k.
std::vector<Nearest> first_k(std::vector<Nearest> hits, std::size_t k, std::int16_t limit) {
  hits.resize(wordmatch::keep_nearest(hits.data(), hits.size(), k, limit));
  std::vector<Nearest> ranked;
  wordmatch::for_each_ranked(hits.data(), hits.size(),
                             [&ranked](const Nearest& h) { ranked.push_back(h); });
  return ranked;
}

void expect_model(const std::vector<Nearest>& found, const std::vector<Hit>& model) {
  ASSERT_EQ(found.size(), model.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].position, static_cast<std::size_t>(model[i].index)) << "slot " << i;
    ASSERT_EQ(found[i].distance, model[i].distance) << "slot " << i;
  }
}

// Characters of no case, two, three and four bytes long, so that a pool of
// them is as many units read folded or not.
std::vector<std::string> uncased(std::size_t count) {
  std::vector<std::string> pool;
  for (char32_t c = 0x05D0; c <= 0x05EA && pool.size() < count; ++c) {  // Hebrew
    pool.push_back(testing_support::encode(c));
  }
  for (char32_t c = 0x1F600; c < 0x1F610 && pool.size() < count; ++c) {  // emoji
    pool.push_back(testing_support::encode(c));
  }
  for (char32_t c = 0x4E00; pool.size() < count; ++c) pool.push_back(testing_support::encode(c));
  return pool;
}

// Cased letters and their folds, some of another length in bytes: Greek,
// Cyrillic, sharp s, long s, the Kelvin sign.
std::vector<std::string> cased() {
  std::vector<std::string> pool = {"\xe1\xba\x9e", "\xc3\x9f", "\xc5\xbf", "s",       "S",
                                   "\xe2\x84\xaa", "k",        "K",        "\xcf\x82"};
  for (char32_t c = 0x0391; c <= 0x03A9; ++c) {
    if (c == 0x03A2) continue;
    pool.push_back(testing_support::encode(c));
    pool.push_back(testing_support::encode(c + 32));
  }
  for (char32_t c = 0x0410; c <= 0x042F; ++c) {
    pool.push_back(testing_support::encode(c));
    pool.push_back(testing_support::encode(c + 32));
  }
  return pool;
}

std::string word_from(std::mt19937& rng, const std::vector<std::string>& pool, std::size_t most) {
  std::string word;
  const auto n = std::uniform_int_distribution<std::size_t>(1, most)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    word += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
  }
  return word;
}

// A key a few units from a word, or of units no word has.
std::string key_near(std::mt19937& rng, const std::vector<std::string>& words,
                     const std::vector<std::string>& pool) {
  if (words.empty() || std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
    return word_from(rng, {"\xd4\xb1", "\xe0\xa4\x85", "a", "\xf0\x9f\x98\x80"}, 8);
  }
  std::string key = words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
  const int edits = std::uniform_int_distribution<int>(0, 2)(rng);
  for (int e = 0; e < edits; ++e) key += word_from(rng, pool, 1);
  return key;
}

}  // namespace

// A chunk's alphabet has a byte for each of 127 units past ASCII: lists
// whose first chunk holds exactly that many, one more, and many more, which
// are read through each key's map instead; and lists of cased letters,
// which folding makes fewer units of.
TEST(RecodedChunks, AlphabetsUpToAndPastTheirSizeAgreeWithModel) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(4711);
  const std::size_t sizes[] = {126, 127, 128, 300, 0};
  for (const std::size_t distinct : sizes) {
    const std::vector<std::string> pool = distinct == 0 ? cased() : uncased(distinct);
    // Each unit of the pool in the first chunk, then words of any of them
    // and of ASCII, across the chunk's edge.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < pool.size() && i < 1024; ++i) words.push_back(pool[i] + "ab");
    // Strays are units too, past ASCII: only with the cased letters, whose
    // count is not an edge.
    std::vector<std::string> pieces = pool;
    pieces.insert(pieces.end(), {"a", "b", "A"});
    if (distinct == 0) pieces.insert(pieces.end(), {"\xff", "\xc3"});
    while (words.size() < 1100) words.push_back(word_from(rng, pieces, 7));
    std::shuffle(words.begin(), words.begin() + 1024, rng);
    const testing_support::ExactList list(words);
    for (const NamedReading& r : kReadings) {
      for (const std::size_t cut : kCuts) {
        Reading reading = r.reading;
        reading.max_length = cut;
        for (int round = 0; round < 6; ++round) {
          // Now and then "ab" after a unit no word has: one from each word
          // of the chunk's first.
          const std::string key = round == 0 ? "\xd4\xb1"
                                               "ab"
                                             : key_near(rng, words, pieces);
          const int limit = round % 2 == 0 ? -1 : std::uniform_int_distribution<int>(0, 5)(rng);
          SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(distinct) + " units, cut " +
                       cut_name(cut) + ", key " + testing_support::show(key) + ", limit " +
                       std::to_string(limit));
          const std::size_t k = round < 3 ? 10 : words.size();
          std::vector<Nearest> found(k);
          found.resize(wordmatch::nearest_words(key, static_cast<std::int16_t>(limit),
                                                list.views.data(), words.size(), 0, found.data(), 0,
                                                k, reading));
          expect_model(
              found, testing_support::model_nearest_units(key, words, limit, k, reading.characters,
                                                          reading.fold_case, folding(), cut));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Many keys at once give each key what a search of its own gives: key
// counts from one to past the lanes of a vector, lists across chunk edges,
// sinks that lower the limits as they keep the first k, and a key whose
// search has ended before it began.
TEST(NearestEachMany, GivesEachKeyItsOwnSearch) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  const std::uint32_t seed = 2024;
  std::mt19937 rng(seed);
  const std::size_t key_counts[] = {1, 2, 3, 4, 16, 31, 32, 33, 70};
  int round = 0;
  for (const std::size_t key_count : key_counts) {
    for (const NamedReading& r : kReadings) {
      for (const std::size_t cut : kCuts) {
        ++round;
        Reading reading = r.reading;
        reading.max_length = cut;
        reading.transpositions = round / 2 % 2 == 1;
        const std::size_t size = round % 4 == 0
                                     ? testing_support::chunk_edge(rng)
                                     : std::uniform_int_distribution<std::size_t>(0, 700)(rng);
        std::vector<std::string> words;
        for (std::size_t i = 0; i < size; ++i) {
          words.push_back(testing_support::random_text(rng, i % 13 == 0 ? 45 : 7));
        }
        std::vector<std::string> keys;
        for (std::size_t j = 0; j < key_count; ++j) {
          keys.push_back(j % 9 == 8 ? testing_support::random_text(rng, 50)
                                    : key_near(rng, words, testing_support::text_pieces()));
        }
        const int limit = round % 3 == 0 ? -1 : std::uniform_int_distribution<int>(0, 6)(rng);
        const std::size_t k = round % 2 == 0 ? 3 : size + 1;
        SCOPED_TRACE(std::string(r.name) + ", seed " + std::to_string(seed) + ", " +
                     std::to_string(key_count) + " keys, cut " + cut_name(cut) + ", size " +
                     std::to_string(size) + ", limit " + std::to_string(limit) + ", k " +
                     std::to_string(k));

        const testing_support::ExactList list(words);
        std::vector<std::string_view> key_views(keys.begin(), keys.end());
        std::vector<std::int16_t> limits(key_count);
        for (std::size_t j = 0; j < key_count; ++j) {
          limits[j] = wordmatch::search_limit(keys[j], static_cast<std::int16_t>(limit), reading);
        }
        // The last key's search has ended: it is passed over.
        if (key_count > 2) limits.back() = -1;
        std::vector<std::vector<Nearest>> hits(key_count);
        // In two calls, one after the other, as a caller feeds a list.
        const std::size_t part = std::uniform_int_distribution<std::size_t>(0, size)(rng);
        const std::pair<std::size_t, std::size_t> calls[] = {{0, part}, {part, size}};
        for (const auto& [from, to] : calls) {
          wordmatch::nearest_each_many(
              key_views.data(), key_count, limits.data(), list.views.data() + from, to - from, from,
              reading,
              [&](std::size_t j, const Nearest* h, std::size_t count, std::int16_t& in_force) {
                ASSERT_LT(j, key_count);
                ASSERT_FALSE(key_count > 2 && j == key_count - 1);
                hits[j].insert(hits[j].end(), h, h + count);
                if (hits[j].size() >= 2 * k) {
                  hits[j].resize(
                      wordmatch::keep_nearest(hits[j].data(), hits[j].size(), k, in_force));
                }
              });
        }
        for (std::size_t j = 0; j < key_count; ++j) {
          SCOPED_TRACE("key " + std::to_string(j) + " " + testing_support::show(keys[j]));
          if (key_count > 2 && j == key_count - 1) {
            EXPECT_EQ(limits[j], -1);
            EXPECT_TRUE(hits[j].empty());
            continue;
          }
          expect_model(first_k(hits[j], k, limits[j]),
                       testing_support::model_nearest_units(
                           keys[j], words, limit, k, reading.characters, reading.fold_case,
                           folding(), cut, reading.transpositions));
        }
        if (HasFailure()) return;
      }
    }
  }
}
