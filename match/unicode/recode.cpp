// SPDX-License-Identifier: MIT
#include "recode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernel.h"
#include "text.h"

namespace wordmatch::detail {
namespace {

// The code point of the two-byte sequence at p + i, its index in the table
// of pairs. Overlong sequences give one below U+0080, which no sequence
// that decodes has, so their entry stays 0.
inline unsigned pair_at(const unsigned char* p, int i) {
  return (p[i] & 0x1Fu) << 6 | (p[i + 1] & 0x3Fu);
}
// The code points of the two-byte sequences in the bytes of x, as a load
// gives them, one in each 16 bits, the first lowest.
// REQUIRES: a little-endian target.
inline std::uint64_t pair_codes(std::uint64_t x) {
  static_assert(std::endian::native == std::endian::little);
  return (x & 0x001F001F001F001F) << 6 | (x >> 8 & 0x003F003F003F003F);
}
// Whether the bytes at p are a lead byte of two, 110xxxxx, and a
// continuation byte, 10xxxxxx.
inline bool two_byte_form(const unsigned char* p) {
  return (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80;
}

// Eight bytes, as a load gives them: four two-byte sequences, a lead byte
// 110xxxxx and a continuation byte 10xxxxxx each, are those whose bits
// under kPairBits are kPairPattern.
constexpr std::uint64_t repeat(unsigned char lead, unsigned char next) {
  const unsigned char bytes[8] = {lead, next, lead, next, lead, next, lead, next};
  return std::bit_cast<std::uint64_t>(bytes);
}
constexpr std::uint64_t kPairBits = repeat(0xE0, 0xC0);
constexpr std::uint64_t kPairPattern = repeat(0xC0, 0x80);

}  // namespace

ChunkAlphabet::ChunkAlphabet(Reading reading)
    : reading_(reading),
      most_(std::min(reading.max_length, static_cast<std::size_t>(MAX_WORD_LEN))) {
  std::memset(pairs_, 0, sizeof pairs_);
  reset();
}

void ChunkAlphabet::reset() {
  if (pairs_set_ > kPairsKept) {
    std::memset(pairs_, 0, sizeof pairs_);
  } else {
    for (std::size_t i = 0; i < pairs_set_; ++i) pairs_[pairs_kept_[i]] = 0;
  }
  pairs_set_ = 0;
  std::fill(std::begin(slot_units_), std::end(slot_units_), kEmpty);
  next_ = 0x80;
}

std::size_t ChunkAlphabet::slot(char32_t folded) const {
  std::size_t s = (folded * 2654435761u) >> 24;
  // The slots outnumber the bytes, so one is always empty.
  while (slot_units_[s] != folded && slot_units_[s] != kEmpty) s = (s + 1) % kSlots;
  return s;
}

unsigned char ChunkAlphabet::find(char32_t unit) const {
  const char32_t folded = reading_.fold_case ? fold_case(unit) : unit;
  if (folded < 0x80) return static_cast<unsigned char>(folded);
  const std::size_t s = slot(folded);
  return slot_units_[s] == folded ? slot_bytes_[s] : kAbsent;
}

unsigned char ChunkAlphabet::assign(char32_t unit) {
  const char32_t folded = reading_.fold_case ? fold_case(unit) : unit;
  if (folded < 0x80) return static_cast<unsigned char>(folded);
  const std::size_t s = slot(folded);
  if (slot_units_[s] == folded) return slot_bytes_[s];
  if (next_ >= kAbsent) return kAbsent;
  slot_units_[s] = folded;
  slot_bytes_[s] = static_cast<unsigned char>(next_++);
  return slot_bytes_[s];
}

bool ChunkAlphabet::recode(const std::string_view* words, std::size_t count,
                           std::string_view* views, unsigned char* out,
                           [[maybe_unused]] bool vectors) {
  reset();
#if WORDMATCH_AVX2
  if (reading_.characters && vectors && avx2_chosen()) {
    return avx2_recode_words(*this, words, count, views, out);
  }
#endif
  return reading_.fold_case ? recode_words<true>(words, count, views, out)
                            : recode_words<false>(words, count, views, out);
}

// A word whose first units are ASCII, or bytes, serves as it is, but for
// A-Z when case is folded.
template <bool kFolds>
bool ChunkAlphabet::recode_words(const std::string_view* words, std::size_t count,
                                 std::string_view* views, unsigned char* out) {
  const std::uint64_t high_bits = reading_.characters ? kHighBits : 0;
  const std::size_t most = most_;
  unsigned char* o = out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view word = words[i];
    const std::size_t n = word.size() < most ? word.size() : most;
    std::uint64_t high = 0;
    std::uint64_t upper = 0;
    for_each_eight(word.data(), n, [&](std::uint64_t x, std::size_t) {
      high |= x;
      if constexpr (kFolds) upper |= upper_bytes(x);
    });
    if ((high & high_bits) == 0) {
      // Its first n bytes are its first n units.
      if (upper == 0) {
        views[i] = {word.data(), n};
        continue;
      }
      fold_ascii(word.data(), n, o);
      views[i] = {reinterpret_cast<const char*>(o), n};
      o += n;
      continue;
    }
    const std::size_t m = write_units<kFolds>(word, o);
    if (m == kFailed) return false;
    views[i] = {reinterpret_cast<const char*>(o), m};
    o += m;
  }
  return true;
}

// Two-byte sequences go through the table of pairs, once they have a byte
// there; all else through assign.
template <bool kFolds>
std::size_t ChunkAlphabet::write_units(std::string_view word, unsigned char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  const unsigned char* const end = p + word.size();
  unsigned char* o = out;
  unsigned char* const full = out + most_;
  const unsigned char* const pairs = pairs_;
  while (o != full && p != end) {
    // The next eight bytes, or the last few in the low bytes of x, the rest
    // 0, when the word has eight to load.
    const auto left = static_cast<std::size_t>(end - p);
    std::uint64_t x = 0;
    if (left >= 8) {
      std::memcpy(&x, p, 8);
    } else if (word.size() >= 8) {
      std::memcpy(&x, end - 8, 8);
      x >>= 8 * (8 - left);
    }
    // Four two-byte sequences at once, while four units fit.
    if (left >= 8 && full - o >= 4 && (x & kPairBits) == kPairPattern) {
      // The four code points, one in each 16 bits of codes.
      const std::uint64_t codes = pair_codes(x);
      const unsigned char a = pairs[codes & 0x7FF];
      const unsigned char b = pairs[codes >> 16 & 0x7FF];
      const unsigned char c = pairs[codes >> 32 & 0x7FF];
      const unsigned char d = pairs[codes >> 48];
      if ((a != 0) & (b != 0) & (c != 0) & (d != 0)) {
        o[0] = a;
        o[1] = b;
        o[2] = c;
        o[3] = d;
        o += 4;
        p += 8;
        continue;
      }
    }
    // The last two, four or six bytes, when they are such sequences.
    if (left < 8 && left % 2 == 0 && word.size() >= 8 &&
        static_cast<std::size_t>(full - o) >= left / 2) {
      const std::uint64_t mask = (std::uint64_t{1} << (8 * left)) - 1;
      if ((x & kPairBits & mask) == (kPairPattern & mask)) {
        unsigned char value[3] = {};
        bool known = true;
        const std::uint64_t codes = pair_codes(x);
        for (std::size_t i = 0; i < left / 2; ++i) {
          value[i] = pairs[codes >> (16 * i) & 0x7FF];
          known &= value[i] != 0;
        }
        if (known) {
          for (std::size_t i = 0; i < left / 2; ++i) o[i] = value[i];
          o += left / 2;
          p = end;
          continue;
        }
      }
    }
    // The ASCII bytes before the next that is not, at once.
    const std::uint64_t high = x & kHighBits;
    std::size_t ascii = high == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    ascii = std::min({ascii, left, static_cast<std::size_t>(full - o)});
    if (ascii > 0 && (left >= 8 || word.size() >= 8)) {
      if constexpr (kFolds) x += upper_bytes(x) >> 2;  // 'A' + 0x20 is 'a'
      if (full - o >= 8) {
        std::memcpy(o, &x, 8);
      } else {
        for (std::size_t i = 0; i < ascii; ++i) o[i] = static_cast<unsigned char>(x >> (8 * i));
      }
      o += ascii;
      p += ascii;
      continue;
    }
    const unsigned char b = *p;
    if (b < 0x80) {
      *o++ = kFolds ? ascii_lower(b) : b;
      ++p;
      continue;
    }
    if (left >= 2 && two_byte_form(p)) {
      const unsigned char value = pairs[pair_at(p, 0)];
      if (value != 0) {
        *o++ = value;
        p += 2;
        continue;
      }
    }
    char32_t unit = 0;
    const int length = decode(p, left, unit);
    const unsigned char value = assign(unit);
    if (value == kAbsent) return kFailed;
    if (length == 2) remember_pair(pair_at(p, 0), value);
    p += length;
    *o++ = value;
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t ChunkAlphabet::write_word(std::string_view word, unsigned char* out) {
  return reading_.fold_case ? write_units<true>(word, out) : write_units<false>(word, out);
}

unsigned char ChunkAlphabet::assign_pair(unsigned pair) {
  if (pairs_[pair] != 0) return pairs_[pair];
  const unsigned char value = assign(pair);
  if (value != kAbsent) remember_pair(pair, value);
  return value;
}

void ChunkAlphabet::remember_pair(unsigned pair, unsigned char value) {
  pairs_[pair] = value;
  if (pairs_set_ < kPairsKept) pairs_kept_[pairs_set_] = static_cast<std::uint16_t>(pair);
  ++pairs_set_;
}

int ChunkAlphabet::recode_key(std::string_view key, char* out) const {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t m = 0;
  for (std::size_t at = 0; m < most_ && at < key.size();) {
    unsigned char value = p[at];
    if (value < 0x80 || !reading_.characters) {
      ++at;
      if (reading_.fold_case) value = ascii_lower(value);
    } else {
      char32_t unit = 0;
      at += static_cast<std::size_t>(decode(p + at, key.size() - at, unit));
      value = find(unit);
    }
    out[m++] = static_cast<char>(value);
  }
  return static_cast<int>(m);
}

}  // namespace wordmatch::detail
