// SPDX-License-Identifier: MIT
// text.h: words read as UTF-8 characters or as bytes, case folded or not,
// put in the bytes the distance kernels compare.
//
// Only whether a key's unit equals a word's matters to the distance. So a
// key's units become byte values: ASCII as itself, each other distinct unit
// 0x80 + i (at most 40 of them), and a word's unit that no key unit equals
// becomes 0xFF, which no key byte is. The distance over those bytes is the
// distance over the units, and a word whose first MAX_WORD_LEN bytes are
// already what they stand for (ASCII, and no A-Z when case is folded) needs
// no copy.
//
// The AVX2 kernel calls into this header: the rule for its inline functions
// is at the top of kernel.h.
#ifndef WORDMATCH_TEXT_H_
#define WORDMATCH_TEXT_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wordmatch::detail {

// A unit of a word read as characters is its code point, or kStray + b for a
// byte b that is part of no well-formed sequence.
inline constexpr char32_t kStray = 0x110000;

// Reads the unit at p[0..size), size > 0, as the well-formed sequences of
// UTF-8 (Unicode's Table 3-7) have it; returns its bytes, 1 to 4.
int decode(const unsigned char* p, std::size_t size, char32_t& unit);

// The length of word in UTF-8 characters, as decode reads them, clamped to
// MAX_WORD_LEN.
int clamped_units(std::string_view word);

// Unicode's simple case folding of c (statuses C and S of CaseFolding.txt);
// every other value, strays among them, as it is.
char32_t fold_case(char32_t c);

inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kOnes * 0x80;

// The high bit of each byte of x that is A-Z.
constexpr std::uint64_t upper_bytes(std::uint64_t x) {
  const std::uint64_t low = x & ~kHighBits;
  return (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~x & kHighBits;
}

// c, with A-Z as a-z. Always inlined (kernel.h says why).
[[gnu::always_inline]] constexpr unsigned char ascii_lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Calls f(x, at) for the first n <= MAX_WORD_LEN bytes at p, as 64-bit x
// loaded from p + at: the first eight, the last eight and those between, or
// for n < 8 once, with the bytes gathered in x (at = 0). Loads no byte
// outside p[0..n). Always inlined (kernel.h says why).
template <class F>
[[gnu::always_inline]] inline void for_each_eight(const char* p, std::size_t n, F f) {
  std::uint64_t x = 0;
  if (n >= 8) {
    std::memcpy(&x, p, 8);
    f(x, 0);
    for (std::size_t at = 8; at + 8 < n; at += 8) {
      std::memcpy(&x, p + at, 8);
      f(x, at);
    }
    std::memcpy(&x, p + n - 8, 8);
    f(x, n - 8);
  } else if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    f(a | std::uint64_t{b} << 32, 0);
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    f(byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16, 0);
  }
}

// Writes the first n <= MAX_WORD_LEN bytes at p to out with A-Z as a-z:
// eight at a time where there are eight. Always inlined (kernel.h says why).
[[gnu::always_inline]] inline void fold_ascii(const char* p, std::size_t n, unsigned char* out) {
  if (n >= 8) {
    // The last eight may overlap the ones before.
    for_each_eight(p, n, [out](std::uint64_t x, std::size_t at) {
      x += upper_bytes(x) >> 2;  // 'A' + 0x20 is 'a'
      std::memcpy(out + at, &x, 8);
    });
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = ascii_lower(static_cast<unsigned char>(p[i]));
  }
}

// A key read as reading says, in the bytes the kernels compare, and the map
// that puts words in the same bytes.
class MappedKey {
 public:
  MappedKey(std::string_view key, Reading reading);

  const char* data() const { return bytes_; }
  int size() const { return size_; }

  // The length of word in the reading's units, clamped to MAX_WORD_LEN. Sets
  // as_is to whether its first bytes already are its units in the key's
  // bytes (ASCII when read as characters, and no A-Z when case is folded):
  // then the word serves as it is, else write gives its bytes.
  // Always inlined (kernel.h says why).
  template <bool kFolds>
  [[gnu::always_inline]] int measure(std::string_view word, bool& as_is) const {
    const std::size_t n = word.size() < MAX_WORD_LEN ? word.size() : MAX_WORD_LEN;
    std::uint64_t high = 0;  // bytes past ASCII
    std::uint64_t upper = 0;
    for_each_eight(word.data(), n, [&](std::uint64_t x, std::size_t) {
      high |= x;
      if constexpr (kFolds) upper |= upper_bytes(x);
    });
    high &= high_;
    as_is = (high | upper) == 0;
    return high == 0 ? static_cast<int>(n) : clamped_units(word);
  }
  int measure(std::string_view word, bool& as_is) const {
    return reading_.fold_case ? measure<true>(word, as_is) : measure<false>(word, as_is);
  }
  bool folds() const { return reading_.fold_case; }

  // Writes the bytes of word's units, as many as measure counts, to out.
  void write(std::string_view word, unsigned char* out) const;

 private:
  char value(char32_t unit) const;

  Reading reading_;
  std::uint64_t high_;  // the high bits that make a byte other than itself
  char bytes_[MAX_WORD_LEN];
  int size_ = 0;
  char32_t others_[MAX_WORD_LEN];  // others_[i] stands for 0x80 + i
  int others_count_ = 0;
};

}  // namespace wordmatch::detail

#endif  // WORDMATCH_TEXT_H_
