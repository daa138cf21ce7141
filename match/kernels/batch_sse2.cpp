// SPDX-License-Identifier: MIT
// The batch kernel on SSE2: sixteen words in the byte lanes of an __m128i.
#include "kernel.h"

#if WORDMATCH_BATCH && defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "batch_kernel.h"

namespace wordmatch::detail {
namespace {

// Binds a set of shared batch templates to SSE2 by way of a stateless struct of static operations.
// The exported functions name that struct as the template argument and forward what they are
// given, so the vector calls are resolved at compile time. The layout functions work as a pair:
// one fills a caller-supplied buffer and the other takes it as const input along with a key.
struct Sse2 {
  using V = __m128i;
  static constexpr int LANES = 16;
  // The intrinsic takes a signed char, but the cast keeps the bits: 200 becomes -56 and each lane
  // still holds 0xC8.
  static V splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static V load_rows(const unsigned char* p, const unsigned char* /*q*/) {
    // The unaligned load is needed because p is a plain byte pointer with no alignment promise.
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
  }
  static V load_halves(const unsigned char* low, const unsigned char* high,
                       const unsigned char* /*r*/, const unsigned char* /*s*/) {
    // This reads only eight bytes and zeroes the upper half, which the next load then fills from
    // high. The casts to and from double change the type alone, not the bits.
    const V l = _mm_loadl_epi64(reinterpret_cast<const V*>(low));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(l), reinterpret_cast<const double*>(high)));
  }
  static V load_quarters(const unsigned char* const* p) {
    const auto four = [](const unsigned char* q) {
      // Going through memcpy avoids an unaligned or wrongly typed read of q.
      std::uint32_t x = 0;
      std::memcpy(&x, q, 4);
      return _mm_cvtsi32_si128(static_cast<int>(x));
    };
    // The inner unpacks pair p[0] with p[1] and p[2] with p[3] in their low eight bytes; the outer
    // one joins those halves, so p[k] ends up in lanes 4k to 4k+3.
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(four(p[0]), four(p[1])),
                              _mm_unpacklo_epi32(four(p[2]), four(p[3])));
  }
  static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V add(V a, V b) { return _mm_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm_sub_epi8(a, b); }
  // Bytes compare as unsigned, so 200 ranks above 100 rather than counting as negative.
  static V min(V a, V b) { return _mm_min_epu8(a, b); }
  static V max(V a, V b) { return _mm_max_epu8(a, b); }
  static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
  // Takes the top bit of each lane, with lane 0 in bit 0, so the result stays within 0 to 0xFFFF.
  static unsigned lane_bits(V mask) { return static_cast<unsigned>(_mm_movemask_epi8(mask)); }
  // Interleaves lanes 0 to 7 as a0, b0, a1, b1 and so on; zip_high does the same for lanes 8 to
  // 15.
  static V zip_low(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V zip_high(V a, V b) { return _mm_unpackhi_epi8(a, b); }
};

}  // namespace

int batch_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                          std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
  return batch::chunk_distances<Sse2>(key, n, limit, words, count, distances, hits, transpositions);
}

int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          bool transpositions) {
  return batch::chunk_distances<Sse2>(key, n, limit, words, count, distances, hits, transpositions);
}

int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          const MappedKey& map, bool transpositions) {
  return batch::mapped_chunk_distances<Sse2>(key, n, limit, words, count, distances, hits, map,
                                             transpositions);
}

void batch_lay_out(const std::string_view* words, int count, void* layout) {
  batch::lay_out_in<Sse2>(words, count, layout);
}

void batch_key_distances(const void* layout, const char* key, int n, int limit,
                         std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                         int below) {
  batch::key_distances_in<Sse2>(layout, key, n, limit, distances, hits, transpositions, below);
}

}  // namespace wordmatch::detail

#endif
