// SPDX-License-Identifier: MIT
// byte_marks.h: which bytes of a block of 64 are of a kind, as the bits of a
// 64-bit mask, the first byte's the lowest: the splitting of lines and words
// reads a block's marks at once and then works on the bits alone. With SSE2
// (every x86-64) and NEON (every AArch64) a block is four vectors of sixteen
// bytes; elsewhere its bytes are looked at one by one.
#ifndef WORDFIND_BYTE_MARKS_H_
#define WORDFIND_BYTE_MARKS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace wordfind::byte_marks {

constexpr std::size_t kBlock = 64;

// Four ranges of bytes, lo[k]..lo[k] + span[k].
struct Ranges {
  unsigned lo[4] = {};
  unsigned span[4] = {};
};

#if defined(__SSE2__)

struct Block {
  __m128i x[4];
};

inline Block load(const char* p) {
  const auto* const v = reinterpret_cast<const __m128i*>(p);
  return {
      {_mm_loadu_si128(v), _mm_loadu_si128(v + 1), _mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)}};
}

// The mask of what f gives each vector of the block, a byte of all ones
// where a byte is of the kind.
template <class F>
inline std::uint64_t bits(const Block& b, F f) {
  const auto m = [&](int i) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(f(b.x[i]))));
  };
  return m(0) | m(1) << 16 | m(2) << 32 | m(3) << 48;
}

inline std::uint64_t equal(const Block& b, char c) {
  const __m128i cc = _mm_set1_epi8(c);
  return bits(b, [cc](__m128i x) { return _mm_cmpeq_epi8(x, cc); });
}

// Whether any byte of the block is c: cheaper than its mask.
inline bool any_equal(const Block& b, char c) {
  const __m128i cc = _mm_set1_epi8(c);
  const __m128i any =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b.x[0], cc), _mm_cmpeq_epi8(b.x[1], cc)),
                   _mm_or_si128(_mm_cmpeq_epi8(b.x[2], cc), _mm_cmpeq_epi8(b.x[3], cc)));
  return _mm_movemask_epi8(any) != 0;
}

// Bytes from 0x80.
inline std::uint64_t high(const Block& b) {
  return bits(b, [](__m128i x) { return x; });
}

// Bytes within lo..lo + span: less lo and plus 0x80, they are below
// -0x80 + span + 1 as signed bytes.
inline __m128i within(__m128i x, unsigned lo, unsigned span) {
  return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
                        _mm_set1_epi8(static_cast<char>(span + 1 - 0x80)));
}

// ASCII letters, digits and '_'.
inline std::uint64_t ascii_word(const Block& b) {
  return bits(b, [](__m128i x) {
    const __m128i digit = within(x, '0', 9);
    const __m128i letter = within(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z' - 'a');
    return _mm_or_si128(_mm_or_si128(digit, letter), _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  });
}

// Continuation bytes, 0x80..0xBF: signed, those below -0x40.
inline std::uint64_t continuation(const Block& b) {
  return bits(b, [](__m128i x) { return _mm_cmplt_epi8(x, _mm_set1_epi8(-0x40)); });
}

// Bytes from 0x80 that are neither leads nor continuation bytes in UTF-8:
// 0xC0, 0xC1 and 0xF5..0xFF.
inline std::uint64_t stray_leads(const Block& b) {
  return bits(b, [](__m128i x) {
    const __m128i c0 = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                                      _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i f5 = _mm_set1_epi8(static_cast<char>(0xF5));
    return _mm_or_si128(c0, _mm_cmpeq_epi8(_mm_max_epu8(x, f5), x));
  });
}

// Bytes within any of the four ranges r.lo[k]..r.lo[k] + r.span[k].
inline std::uint64_t within_any(const Block& b, const Ranges& r) {
  return bits(b, [&r](__m128i x) {
    return _mm_or_si128(_mm_or_si128(within(x, r.lo[0], r.span[0]), within(x, r.lo[1], r.span[1])),
                        _mm_or_si128(within(x, r.lo[2], r.span[2]), within(x, r.lo[3], r.span[3])));
  });
}

#elif defined(__ARM_NEON)

struct Block {
  uint8x16_t x[4];
};

inline Block load(const char* p) {
  const auto* const u = reinterpret_cast<const std::uint8_t*>(p);
  return {{vld1q_u8(u), vld1q_u8(u + 16), vld1q_u8(u + 32), vld1q_u8(u + 48)}};
}

// Each byte of all ones keeps its own bit of eight, and three rounds of
// pairwise sums gather them.
template <class F>
inline std::uint64_t bits(const Block& b, F f) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const auto w = [&](int i) { return vandq_u8(f(b.x[i]), weights); };
  const uint8x16_t abcd = vpaddq_u8(vpaddq_u8(w(0), w(1)), vpaddq_u8(w(2), w(3)));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

inline std::uint64_t equal(const Block& b, char c) {
  const uint8x16_t cc = vdupq_n_u8(static_cast<std::uint8_t>(c));
  return bits(b, [cc](uint8x16_t x) { return vceqq_u8(x, cc); });
}

inline bool any_equal(const Block& b, char c) {
  const uint8x16_t cc = vdupq_n_u8(static_cast<std::uint8_t>(c));
  const uint8x16_t any = vorrq_u8(vorrq_u8(vceqq_u8(b.x[0], cc), vceqq_u8(b.x[1], cc)),
                                  vorrq_u8(vceqq_u8(b.x[2], cc), vceqq_u8(b.x[3], cc)));
  return vmaxvq_u8(any) != 0;
}

inline std::uint64_t high(const Block& b) {
  return bits(b, [](uint8x16_t x) { return vcgeq_u8(x, vdupq_n_u8(0x80)); });
}

inline uint8x16_t within(uint8x16_t x, unsigned lo, unsigned span) {
  return vcleq_u8(vsubq_u8(x, vdupq_n_u8(static_cast<std::uint8_t>(lo))),
                  vdupq_n_u8(static_cast<std::uint8_t>(span)));
}

inline std::uint64_t ascii_word(const Block& b) {
  return bits(b, [](uint8x16_t x) {
    const uint8x16_t digit = within(x, '0', 9);
    const uint8x16_t letter = within(vorrq_u8(x, vdupq_n_u8(0x20)), 'a', 'z' - 'a');
    return vorrq_u8(vorrq_u8(digit, letter), vceqq_u8(x, vdupq_n_u8('_')));
  });
}

inline std::uint64_t continuation(const Block& b) {
  return bits(b, [](uint8x16_t x) { return within(x, 0x80, 0x3F); });
}

inline std::uint64_t stray_leads(const Block& b) {
  return bits(
      b, [](uint8x16_t x) { return vorrq_u8(within(x, 0xC0, 1), vcgeq_u8(x, vdupq_n_u8(0xF5))); });
}

inline std::uint64_t within_any(const Block& b, const Ranges& r) {
  return bits(b, [&r](uint8x16_t x) {
    return vorrq_u8(vorrq_u8(within(x, r.lo[0], r.span[0]), within(x, r.lo[1], r.span[1])),
                    vorrq_u8(within(x, r.lo[2], r.span[2]), within(x, r.lo[3], r.span[3])));
  });
}

#else

struct Block {
  unsigned char x[kBlock];
};

inline Block load(const char* p) {
  Block b;
  std::memcpy(b.x, p, kBlock);
  return b;
}

template <class F>
inline std::uint64_t bits(const Block& b, F f) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < kBlock; ++i) m |= static_cast<std::uint64_t>(f(b.x[i])) << i;
  return m;
}

inline std::uint64_t equal(const Block& b, char c) {
  return bits(b, [c](unsigned char x) { return x == static_cast<unsigned char>(c); });
}

inline bool any_equal(const Block& b, char c) { return equal(b, c) != 0; }

inline std::uint64_t high(const Block& b) {
  return bits(b, [](unsigned char x) { return x >= 0x80; });
}

inline std::uint64_t ascii_word(const Block& b) {
  return bits(b, [](unsigned char x) {
    return (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') || x == '_';
  });
}

inline std::uint64_t continuation(const Block& b) {
  return bits(b, [](unsigned char x) { return x >= 0x80 && x <= 0xBF; });
}

inline std::uint64_t stray_leads(const Block& b) {
  return bits(b, [](unsigned char x) { return x == 0xC0 || x == 0xC1 || x >= 0xF5; });
}

inline std::uint64_t within_any(const Block& b, const Ranges& r) {
  return bits(b, [&r](unsigned char x) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (x >= r.lo[k] && x - r.lo[k] <= r.span[k]) return true;
    }
    return false;
  });
}

#endif

// The block of the bytes [p, p + size), size < kBlock, padded with zeros,
// which are of no kind here.
inline Block load_short(const char* p, std::size_t size) {
  char padded[kBlock] = {};
  std::memcpy(padded, p, size);
  return load(padded);
}

}  // namespace wordfind::byte_marks

#endif  // WORDFIND_BYTE_MARKS_H_
