// SPDX-License-Identifier: MIT
// The lane kernel on AVX2: sixteen words in the 64-bit lanes of four __m256i.
// This file alone is compiled for AVX2; the library calls it only on a CPU
// that has it (kernel.h).
#include "kernel.h"

#if WORDMATCH_AVX2

#include <immintrin.h>

#include "lanes.h"
#include "lanes_kernel.h"

namespace wordmatch::detail {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr int LANES = 4;
  static V splat(std::uint64_t x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
  static V set(const std::uint64_t* e) {
    return _mm256_set_epi64x(static_cast<long long>(e[3]), static_cast<long long>(e[2]),
                             static_cast<long long>(e[1]), static_cast<long long>(e[0]));
  }
  static V load(const std::uint64_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
  static void store(std::uint64_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
  static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  static V bit_or(V a, V b) { return _mm256_or_si256(a, b); }
  static V bit_xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V add(V a, V b) { return _mm256_add_epi64(a, b); }
  static V negative(V a) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), a); }
  static V select(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
  static V sub(V a, V b) { return _mm256_sub_epi64(a, b); }
  static V shift_left(V a) { return _mm256_add_epi64(a, a); }
  // A count past 63, as a negative one is, gives 0.
  static V bit_at(V x, V i) {
    return _mm256_and_si256(_mm256_srlv_epi64(x, i), _mm256_set1_epi64x(1));
  }
  static unsigned signs(V v) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
  }
};

}  // namespace

void avx2_lane_distances(const LaneKey& key, const std::string_view* words, const std::uint16_t* at,
                         const std::uint32_t* lengths, std::size_t count, std::size_t limit,
                         std::int16_t* distances, std::uint64_t* hits) {
  lanes::lane_distances<lanes::Many<Avx2, 4>>(key, words, at, lengths, count, limit, distances,
                                              hits);
}

}  // namespace wordmatch::detail

#endif
