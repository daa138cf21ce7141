// SPDX-License-Identifier: MIT
#include "text.h"

#include <cstring>

namespace wordmatch::detail {
namespace {

char lower(char c) { return static_cast<char>(ascii_lower(static_cast<unsigned char>(c))); }

}  // namespace

// A rejected sequence consumes only its lead, so the bytes after it are read again as units of
// their own: E2 82 at the end of a word gives two strays, kStray + 0xE2 and kStray + 0x82.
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
    // F4 90 80 80 would otherwise decode to 0x110000, the value kStray itself.
    if (lead == 0xF4) high = 0x8F;
  }
  // Length is still 0 for leads 80..C1 and F5..FF. The size test must come before the loop, which
  // reads p[1..length) unchecked.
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
    // E2 82 AC goes 0x2, 0x82, 0x20AC. The narrowed range holds for the second byte alone, so it
    // widens again here.
    c = (c << 6) | (b & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  unit = c;
  return length;
}

MappedKey::MappedKey(std::string_view key, Reading reading)
    : reading_(reading), high_(reading.characters ? kHighBits : 0) {
  if (!reading.characters) {
    for (std::size_t i = 0; i < MAX_WORD_LEN && i < key.size(); ++i) {
      bytes_[size_++] = reading.fold_case ? lower(key[i]) : key[i];
    }
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  for (std::size_t at = 0; size_ < MAX_WORD_LEN && at < key.size();) {
    char32_t unit = 0;
    at += static_cast<std::size_t>(decode(p + at, key.size() - at, unit));
    // Folding comes before the lookup, as in write, so that both cases of a letter share one byte.
    if (reading.fold_case) unit = fold_case(unit);
    char b = value(unit);
    // A unit not met before takes the next byte: a key of é, a, é becomes 0x80, 'a', 0x80. At most
    // one is added per key unit, so others_ cannot overflow.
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

int clamped_units(std::string_view word) {
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  int m = 0;
  for (std::size_t at = 0; m < MAX_WORD_LEN && at < word.size(); ++m) {
    char32_t unit = 0;
    at += p[at] < 0x80 ? 1 : static_cast<std::size_t>(decode(p + at, word.size() - at, unit));
  }
  return m;
}

// A word of ASCII whose A-Z alone need folding is folded eight bytes at a
// time; other words go unit by unit, ASCII ones at once.
void MappedKey::write(std::string_view word, unsigned char* out) const {
  const std::size_t n = word.size() < MAX_WORD_LEN ? word.size() : MAX_WORD_LEN;
  std::uint64_t high = 0;
  for_each_eight(word.data(), n, [&high](std::uint64_t x, std::size_t) { high |= x & kHighBits; });
  // This path folds A-Z even when the reading does not, so write is only for words that measure
  // did not report as_is. Testing the first n bytes is enough: if all are ASCII, they are the
  // first n units.
  if (!reading_.characters || high == 0) {
    fold_ascii(word.data(), n, out);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  int m = 0;
  for (std::size_t at = 0; m < MAX_WORD_LEN && at < word.size(); ++m) {
    if (p[at] < 0x80) {
      const unsigned char c = p[at++];
      out[m] = reading_.fold_case ? ascii_lower(c) : c;
      continue;
    }
    char32_t unit = 0;
    at += static_cast<std::size_t>(decode(p + at, word.size() - at, unit));
    out[m] = static_cast<unsigned char>(value(reading_.fold_case ? fold_case(unit) : unit));
  }
}

}  // namespace wordmatch::detail
