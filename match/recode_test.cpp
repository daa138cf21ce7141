// SPDX-License-Identifier: MIT
// The recoding of a chunk's words on AVX2 against the scalar one, its twin:
// the same outcome, the same bytes for every word and for keys, on chunks of
// ASCII, two-byte letters of both cases, longer sequences, stray and broken
// bytes, words past 32 bytes and past MAX_WORD_LEN units, and cuts.
#include "recode.h"

#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kernel.h"
#include "rounds.h"
#include "test_words.h"

namespace {

using wordmatch::Reading;
using wordmatch::detail::ChunkAlphabet;

// Whether the recoding runs on AVX2 here: the library's build has it and
// so does the CPU.
bool on_avx2() {
#if WORDMATCH_AVX2
  return wordmatch::detail::cpu_has_avx2();
#else
  return false;
#endif
}

// Pieces that words are made of, each drawn as a whole: UTF-8 of one unit,
// or bytes that are none.
const std::vector<std::string>& pieces(int kind) {
  static const std::vector<std::vector<std::string>> kinds = [] {
    std::vector<std::vector<std::string>> k(4);
    for (char c = 'a'; c <= 'z'; ++c) k[0].emplace_back(1, c);
    for (char c = 'A'; c <= 'Z'; ++c) k[0].emplace_back(1, c);
    for (const char* s : {"-", "'", "0", "\n", " "}) k[0].emplace_back(s);
    // Cyrillic of both cases, Latin-1, Greek, U+017F (folds to 's').
    for (const char* s :
         {"а", "б", "в", "г", "ґ", "і", "ї", "є", "я", "ю", "А", "Б", "В", "Г", "Ґ", "І", "Ї",
          "Є", "Я", "Ю", "ü", "Ü", "ß", "é", "É", "ø", "Ø", "α", "Ω", "ω", "ſ", "Ā", "ā", "ǅ"}) {
      k[1].emplace_back(s);
    }
    // Three and four bytes: U+212A (folds to 'k'), CJK, an emoji, U+FFFD.
    for (const char* s : {"K", "中", "文", "😀", "\xEF\xBF\xBD", "€"}) k[2].emplace_back(s);
    // Stray continuation bytes, overlong forms, an encoded surrogate, lead
    // bytes cut short, bytes no sequence has.
    for (const char* s : {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xED\xA0\x80", "\xD0",
                          "\xE4\xB8", "\xF0\x9F", "\xF5", "\xFF", "\xC3"}) {
      k[3].emplace_back(s);
    }
    return k;
  }();
  return kinds[static_cast<std::size_t>(kind)];
}

// A word of up to max_units pieces, the kinds weighted as weights give.
std::string random_word(std::mt19937& rng, const std::vector<int>& weights, int max_units) {
  std::discrete_distribution<int> kind(weights.begin(), weights.end());
  std::string word;
  const int units = std::uniform_int_distribution<int>(0, max_units)(rng);
  for (int i = 0; i < units; ++i) {
    const auto& from = pieces(kind(rng));
    word += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  }
  return word;
}

TEST(RecodeAvx2, AgreesWithScalarOnRandomChunks) {
  if (!on_avx2()) GTEST_SKIP() << "no AVX2 here";
  // Mixes of ASCII, two-byte letters, longer sequences and broken bytes.
  const std::vector<std::vector<int>> mixes = {
      {1, 0, 0, 0}, {0, 1, 0, 0}, {3, 6, 0, 0}, {8, 2, 0, 0},
      {8, 4, 1, 0}, {8, 4, 1, 1}, {1, 8, 0, 1},
  };
  const std::vector<std::size_t> cuts = {1, 2, 5, 16, 17, 39, 40, 41, 1000};
  std::mt19937 rng(4242);
  std::vector<unsigned char> vector_out(ChunkAlphabet::kBytes);
  std::vector<unsigned char> scalar_out(ChunkAlphabet::kBytes);
  std::vector<std::string_view> vector_views(ChunkAlphabet::kWords);
  std::vector<std::string_view> scalar_views(ChunkAlphabet::kWords);
  for (int round = 0; round < testing_support::rounds(600); ++round) {
    const auto& mix = mixes[static_cast<std::size_t>(round) % mixes.size()];
    // Mostly short words; now and then long ones, or a full chunk.
    const int max_units = round % 5 == 0 ? 60 : 14;
    const std::size_t count = round % 11 == 0
                                  ? ChunkAlphabet::kWords
                                  : std::uniform_int_distribution<std::size_t>(1, 40)(rng);
    std::vector<std::string> text(count);
    for (auto& word : text) word = random_word(rng, mix, max_units);
    // The words apart, each in room of its own size, or one after another
    // in one buffer, as the lines of a file are.
    std::vector<std::vector<char>> apart;
    std::string joined;
    std::vector<std::string_view> words;
    if (round % 2 == 0) {
      for (const auto& word : text) apart.push_back(testing_support::exact_bytes(word));
      for (const auto& bytes : apart) words.emplace_back(bytes.data(), bytes.size());
    } else {
      std::vector<std::size_t> at;
      for (const auto& word : text) {
        at.push_back(joined.size());
        joined += word + "\n";
      }
      for (std::size_t i = 0; i < count; ++i)
        words.emplace_back(joined.data() + at[i], text[i].size());
    }
    const Reading reading{true, round % 3 != 0,
                          cuts[static_cast<std::size_t>(round) % cuts.size()]};
    ChunkAlphabet vector(reading);
    ChunkAlphabet scalar(reading);
    const bool vector_recodes =
        vector.recode(words.data(), count, vector_views.data(), vector_out.data(), true);
    const bool scalar_recodes =
        scalar.recode(words.data(), count, scalar_views.data(), scalar_out.data(), false);
    ASSERT_EQ(vector_recodes, scalar_recodes) << "round " << round;
    if (!scalar_recodes) continue;
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(vector_views[i], scalar_views[i])
          << "round " << round << " word " << testing_support::show(text[i]);
    }
    // Keys: words of the chunk, and others drawn the same way.
    for (int k = 0; k < 8; ++k) {
      const std::string key =
          k % 2 == 0 ? text[static_cast<std::size_t>(k) % count] : random_word(rng, mix, max_units);
      char vector_key[wordmatch::MAX_WORD_LEN];
      char scalar_key[wordmatch::MAX_WORD_LEN];
      const int n = vector.recode_key(key, vector_key);
      ASSERT_EQ(n, scalar.recode_key(key, scalar_key));
      ASSERT_EQ(std::string_view(vector_key, static_cast<std::size_t>(n)),
                std::string_view(scalar_key, static_cast<std::size_t>(n)))
          << "round " << round << " key " << testing_support::show(key);
    }
  }
}

// A chunk of more distinct units than there are bytes for, reached through
// two-byte letters, and one whose last word alone brings it there.
TEST(RecodeAvx2, FailsWhereScalarFails) {
  if (!on_avx2()) GTEST_SKIP() << "no AVX2 here";
  std::vector<std::string> text;
  for (char32_t c = 0x400; c < 0x400 + 127; ++c) {
    const auto lead = static_cast<char>(0xC0 | c >> 6);
    const auto next = static_cast<char>(0x80 | (c & 0x3F));
    text.push_back(std::string("ab") + lead + next);
  }
  for (const bool one_more : {false, true}) {
    std::vector<std::string> chunk = text;
    if (one_more) chunk.emplace_back("\xD4\x80");  // U+0500
    std::vector<std::string_view> words(chunk.begin(), chunk.end());
    std::vector<unsigned char> out(ChunkAlphabet::kBytes);
    std::vector<std::string_view> views(words.size());
    for (const bool vectors : {true, false}) {
      ChunkAlphabet alphabet(Reading{true, false});
      EXPECT_EQ(alphabet.recode(words.data(), words.size(), views.data(), out.data(), vectors),
                !one_more)
          << vectors;
    }
  }
}

}  // namespace
