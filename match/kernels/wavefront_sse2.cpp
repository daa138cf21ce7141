// SPDX-License-Identifier: MIT
// The wavefront kernel on SSE2: sixteen passes in the byte lanes of an __m128i.
#include "kernel.h"

#if WORDMATCH_WAVEFRONT && defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "wavefront_kernel.h"

namespace wordmatch::detail {
namespace {

struct Sse2 {
  using V = __m128i;
  static V splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V min(V a, V b) { return _mm_min_epu8(a, b); }
  static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V shift_in(V v, int b) { return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(b)); }
  static std::int16_t lane_15(V v) {
    return static_cast<std::int16_t>(_mm_extract_epi16(v, 7) >> 8);
  }
  static int lane(V v, int k) {
    alignas(16) unsigned char lanes[16];
    _mm_store_si128(reinterpret_cast<V*>(lanes), v);
    return lanes[k];
  }
  static V load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V load_partial(const char* p, int n) {
    if (n >= 8) {
      // Bytes 8..n-1 are the top of the eight that end at p + n.
      const V low = _mm_loadl_epi64(reinterpret_cast<const V*>(p));
      const V high = _mm_loadl_epi64(reinterpret_cast<const V*>(p + n - 8));
      return _mm_unpacklo_epi64(low, _mm_srl_epi64(high, _mm_cvtsi32_si128(8 * (16 - n))));
    }
    if (n >= 4) {
      // The four bytes that end at p + n overlap the first four with equal bytes.
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      const std::uint64_t bytes = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
      return _mm_loadl_epi64(reinterpret_cast<const V*>(&bytes));
    }
    using wavefront::byte_at;
    return _mm_cvtsi32_si128(byte_at(p, 0) | byte_at(p, n / 2) << 8 | byte_at(p, n - 1) << 16);
  }
  static V ramp() {
    return _mm_setr_epi8(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32);
  }
  static void fill_row(std::int16_t* row) {
    __m128i cells = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    for (int k = 0; k < MAX_WORD_LEN; k += 8) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), cells);
      cells = _mm_add_epi16(cells, _mm_set1_epi16(8));
    }
    row[MAX_WORD_LEN] = MAX_WORD_LEN;
  }
};

}  // namespace

std::int16_t wavefront_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  return wavefront::distance<Sse2>(s, t, ls, lt);
}

}  // namespace wordmatch::detail

#endif
