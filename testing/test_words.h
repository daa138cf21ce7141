// SPDX-License-Identifier: MIT
// test_words.h: words for the tests: made, random, shown and measured.
#ifndef TESTING_TEST_WORDS_H_
#define TESTING_TEST_WORDS_H_

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

inline std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A word's length as the library's 16-bit lengths take it.
inline std::int16_t len16(const std::string& s) { return static_cast<std::int16_t>(s.size()); }

// Printable form of a byte string, for failure messages.
inline std::string show(const std::string& s) {
  std::string shown;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    }
  }
  return "\"" + shown + "\"";
}

// Every byte value once, 0 to 255.
inline std::string all_bytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// A word of min_len..max_len bytes drawn from alphabet.
inline std::string random_word(std::mt19937& rng, const std::string& alphabet, int max_len,
                               int min_len = 0) {
  std::uniform_int_distribution<int> len(min_len, max_len);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string word(static_cast<std::size_t>(len(rng)), '\0');
  for (char& c : word) c = alphabet[pick(rng)];
  return word;
}

// Exactly the word's bytes on the heap with nothing behind them, so that a
// read past its length is caught by the address sanitizer.
inline std::vector<char> exact_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A list of words, each in an exact-size heap buffer, as string_views, so
// that a read past a word's end is a read past its buffer.
struct ExactList {
  std::vector<std::vector<char>> buffers;
  std::vector<std::string_view> views;

  explicit ExactList(const std::vector<std::string>& words) {
    buffers.reserve(words.size());
    views.reserve(words.size());
    for (const std::string& w : words) {
      buffers.push_back(exact_bytes(w));
      views.emplace_back(buffers.back().data(), w.size());
    }
  }
};

// A list size at an edge of the list searches' chunks of 1,024 words:
// 1024 * c - 1, 1024 * c or 1024 * c + 1 for c of 1 to 3.
template <class Rng>
std::size_t chunk_edge(Rng& rng) {
  const auto c = std::uniform_int_distribution<std::size_t>(1, 3)(rng);
  return 1024 * c - 1 + std::uniform_int_distribution<std::size_t>(0, 2)(rng);
}

}  // namespace testing_support

#endif  // TESTING_TEST_WORDS_H_
