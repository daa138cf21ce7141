// SPDX-License-Identifier: MIT
#include "text.h"

#include <cstring>

namespace wordmatch::detail {
namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHigh = kOnes * 0x80;

// The high bit of each byte of x that is A-Z.
constexpr std::uint64_t upper_bytes(std::uint64_t x) {
  const std::uint64_t low = x & ~kHigh;
  return (low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~x & kHigh;
}

// Calls f(x, at) for the first n <= MAX_WORD_LEN bytes at p, as 64-bit
// x loaded from p + at, eight at a time and the last eight overlapping; for
// n < 8, once with the bytes gathered in x (at = 0), loading no byte
// outside them.
template <class F>
inline void for_each_eight(const char* p, std::size_t n, F f) {
  std::uint64_t x = 0;
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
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

}  // namespace

int decode(const unsigned char* p, std::size_t size, char32_t& unit) {
  const unsigned lead = p[0];
  if (lead < 0x80) {
    unit = lead;
    return 1;
  }
  // The sequence's length, the lead's bits, and the range of the byte after
  // the lead, which rules out overlong forms, surrogates and code points past
  // U+10FFFF.
  int length = 0;
  char32_t c = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || size < static_cast<std::size_t>(length)) {
    unit = kStray + lead;
    return 1;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned b = p[i];
    if (b < low || b > high) {
      unit = kStray + lead;
      return 1;
    }
    c = (c << 6) | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  unit = c;
  return length;
}

MappedKey::MappedKey(std::string_view key, Reading reading) : reading_(reading) {
  if (!reading.characters) {
    for (std::size_t i = 0; i < MAX_WORD_LEN && i < key.size(); ++i) {
      bytes_[size_++] = reading.fold_case ? ascii_lower(key[i]) : key[i];
    }
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  for (std::size_t at = 0; size_ < MAX_WORD_LEN && at < key.size();) {
    char32_t unit = 0;
    at += static_cast<std::size_t>(decode(p + at, key.size() - at, unit));
    if (reading.fold_case) unit = fold_case(unit);
    char b = value(unit);
    if (b == '\xff') {
      others_[others_count_] = unit;
      b = static_cast<char>(0x80 + others_count_++);
    }
    bytes_[size_++] = b;
  }
}

char MappedKey::value(char32_t unit) const {
  if (unit < 0x80) return static_cast<char>(unit);
  for (int i = 0; i < others_count_; ++i) {
    if (others_[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '\xff';
}

// A word that has bytes past ASCII, or A-Z with case folded: its units one
// by one, ASCII ones at once.
std::string_view MappedKey::map_units(std::string_view word, char* buffer) const {
  int m = 0;
  if (!reading_.characters) {
    for (std::size_t i = 0; i < MAX_WORD_LEN && i < word.size(); ++i) {
      buffer[m++] = ascii_lower(word[i]);
    }
    return {buffer, static_cast<std::size_t>(m)};
  }
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  for (std::size_t at = 0; m < MAX_WORD_LEN && at < word.size(); ++m) {
    if (p[at] < 0x80) {
      const char c = static_cast<char>(p[at++]);
      buffer[m] = reading_.fold_case ? ascii_lower(c) : c;
      continue;
    }
    char32_t unit = 0;
    at += static_cast<std::size_t>(decode(p + at, word.size() - at, unit));
    buffer[m] = value(reading_.fold_case ? fold_case(unit) : unit);
  }
  return {buffer, static_cast<std::size_t>(m)};
}

// Maps words, with what makes a word need a copy fixed for the reading:
// bytes past ASCII (kHigh_), A-Z (kUpper). A word of ASCII whose A-Z alone
// need folding is folded eight bytes at a time.
template <bool kHigh_, bool kUpper>
void MappedKey::map_as(const std::string_view* words, std::size_t count, std::string_view* views,
                       char (*buffers)[MAX_WORD_LEN]) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view word = words[i];
    const std::size_t n = word.size() < MAX_WORD_LEN ? word.size() : MAX_WORD_LEN;
    std::uint64_t high = 0;
    std::uint64_t upper = 0;
    const auto take = [&high, &upper](std::uint64_t x) {
      if constexpr (kHigh_) high |= x & kHigh;
      if constexpr (kUpper) upper |= upper_bytes(x);
    };
    if (n >= 8) {
      // Two loads cover up to 16 bytes.
      const char* p = word.data();
      const auto load = [p](std::size_t at) {
        std::uint64_t x = 0;
        std::memcpy(&x, p + at, 8);
        return x;
      };
      take(load(0));
      take(load(n - 8));
      for (std::size_t at = 8; at + 8 < n; at += 8) take(load(at));
    } else {
      for_each_eight(word.data(), n, [&take](std::uint64_t x, std::size_t) { take(x); });
    }
    if (high == 0 && upper == 0) {
      views[i] = word;
    } else if (high == 0 && n >= 8) {
      char* out = buffers[i];
      for_each_eight(word.data(), n, [out](std::uint64_t x, std::size_t at) {
        x += upper_bytes(x) >> 2;  // 'A' + 0x20 is 'a'
        std::memcpy(out + at, &x, 8);
      });
      views[i] = {out, n};
    } else {
      views[i] = map_units(word, buffers[i]);
    }
  }
}

void MappedKey::map(const std::string_view* words, std::size_t count, std::string_view* views,
                    char (*buffers)[MAX_WORD_LEN]) const {
  if (reading_.characters && reading_.fold_case) {
    map_as<true, true>(words, count, views, buffers);
  } else if (reading_.characters) {
    map_as<true, false>(words, count, views, buffers);
  } else {
    map_as<false, true>(words, count, views, buffers);
  }
}

}  // namespace wordmatch::detail
