// SPDX-License-Identifier: MIT
// The lane kernel on SSE2: eight words in the 64-bit lanes of four __m128i.
#include "kernel.h"

#if WORDMATCH_BATCH && defined(__SSE2__)

#include <emmintrin.h>

#include "lanes.h"
#include "lanes_kernel.h"

namespace wordmatch::detail {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr int LANES = 2;
  static V splat(std::uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
  static V set(const std::uint64_t* e) {
    return _mm_set_epi64x(static_cast<long long>(e[1]), static_cast<long long>(e[0]));
  }
  static V load(const std::uint64_t* p) { return _mm_load_si128(reinterpret_cast<const V*>(p)); }
  static void store(std::uint64_t* p, V v) { _mm_store_si128(reinterpret_cast<V*>(p), v); }
  static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  static V bit_or(V a, V b) { return _mm_or_si128(a, b); }
  static V bit_xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V add(V a, V b) { return _mm_add_epi64(a, b); }
  // SSE2 has no 64-bit compare: the high half's sign, to both halves.
  static V negative(V a) { return _mm_shuffle_epi32(_mm_srai_epi32(a, 31), 0xF5); }
  static V select(V m, V a, V b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
  }
  static V sub(V a, V b) { return _mm_sub_epi64(a, b); }
  static V shift_left(V a) { return _mm_add_epi64(a, a); }
  // SSE2 shifts both lanes by one count, taken whole (a count past 63, as a
  // negative one is, gives 0): each lane by its own, then the two joined.
  static V bit_at(V x, V i) {
    const V low = _mm_srl_epi64(x, i);
    const V high = _mm_srl_epi64(x, _mm_unpackhi_epi64(i, i));
    const V both = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
    return _mm_and_si128(both, _mm_set1_epi64x(1));
  }
  static unsigned signs(V v) { return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(v))); }
};

}  // namespace

void vector_lane_distances(const LaneKey& key, const std::string_view* words,
                           const std::uint16_t* at, const std::uint32_t* lengths, std::size_t count,
                           std::size_t limit, std::int16_t* distances, std::uint64_t* hits) {
  lanes::lane_distances<lanes::Many<Sse2, 4>>(key, words, at, lengths, count, limit, distances,
                                              hits);
}

}  // namespace wordmatch::detail

#endif
