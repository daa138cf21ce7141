// SPDX-License-Identifier: MIT
// The batch kernel on AVX2: thirty-two words in the byte lanes of an __m256i.
// This file alone is compiled for AVX2; the library calls it only on a CPU
// that has it (kernel.h).
#include "kernel.h"

#if WORDMATCH_AVX2

#include <immintrin.h>

#include <cstring>

#include "batch_kernel.h"

namespace wordmatch::detail {
namespace {

// An __m256i's 128-bit halves hold lanes 0..15 and 16..31, and its byte
// shuffles work within each half, which is the group of sixteen lanes that
// the transposition asks for.
struct Avx2 {
  using V = __m256i;
  static constexpr int LANES = 32;
  // Carried values pass 127 (254 - D does), so the byte goes in as a signed char with the same
  // bits: 254 becomes -2, still 0xFE.
  static V splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static V join(__m128i low, __m128i high) {
    // The cast leaves the upper 128 bits undefined; the insert at index 1 then fills them.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }
  static V load_rows(const unsigned char* p, const unsigned char* q) {
    return join(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
  }
  static __m128i halves(const unsigned char* low, const unsigned char* high) {
    const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(low));
    // The double-typed load only moves bits, so the eight bytes at high arrive unchanged. Each of
    // the two loads reads exactly eight bytes, which lets transpose_words end a block at a word's
    // last byte.
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(l), reinterpret_cast<const double*>(high)));
  }
  static V load_halves(const unsigned char* p, const unsigned char* q, const unsigned char* r,
                       const unsigned char* s) {
    return join(halves(p, q), halves(r, s));
  }
  static __m128i quarters(const unsigned char* const* p) {
    const auto four = [](const unsigned char* q) {
      std::int32_t x = 0;
      // memcpy reads four bytes at any alignment and breaks no aliasing rule.
      std::memcpy(&x, q, 4);
      return x;
    };
    __m128i v = _mm_cvtsi32_si128(four(p[0]));
    v = _mm_insert_epi32(v, four(p[1]), 1);
    v = _mm_insert_epi32(v, four(p[2]), 2);
    return _mm_insert_epi32(v, four(p[3]), 3);
  }
  static V load_quarters(const unsigned char* const* p) {
    return join(quarters(p), quarters(p + 4));
  }
  static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  // Lanes wrap modulo 256, so adding an equal mask of 0xFF subtracts 1: 5 + 255 leaves 4. In sub
  // the same mask adds 1.
  static V add(V a, V b) { return _mm256_add_epi8(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V min(V a, V b) { return _mm256_min_epu8(a, b); }
  static V max(V a, V b) { return _mm256_max_epu8(a, b); }
  static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
  // With lane 31 set the movemask result is a negative int; as unsigned, bit 31 is an ordinary
  // lane bit for hits_of_length to mask and count.
  static unsigned lane_bits(V mask) { return static_cast<unsigned>(_mm256_movemask_epi8(mask)); }
  static V zip_low(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V zip_high(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
};

}  // namespace

// Returns how many words were taken, fewer than count when ends_list stops the loop. The whole
// CHUNK_WORDS / 8 bytes of hits are cleared whatever count is, and distances[i] is written only
// where bit i of hits gets set.
int avx2_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                         std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
  return batch::chunk_distances<Avx2>(key, n, limit, words, count, distances, hits, transpositions);
}

int avx2_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                         int count, std::uint8_t* distances, std::uint64_t* hits,
                         bool transpositions) {
  return batch::chunk_distances<Avx2>(key, n, limit, words, count, distances, hits, transpositions);
}

// Lengths are measured through map, so n and limit count its units. Only words that map marks are
// rewritten by it; the others are copied as they are.
int avx2_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                         int count, std::uint8_t* distances, std::uint64_t* hits,
                         const MappedKey& map, bool transpositions) {
  return batch::mapped_chunk_distances<Avx2>(key, n, limit, words, count, distances, hits, map,
                                             transpositions);
}

// The layout is constructed in place in batches of 32 lanes, so only avx2_key_distances can read
// it back.
void avx2_lay_out(const std::string_view* words, int count, void* layout) {
  batch::lay_out_in<Avx2>(words, count, layout);
}

// Takes lengths n - below to n + limit: for n = 10, below = 2 and limit = 3, words of 8 to 13
// bytes.
void avx2_key_distances(const void* layout, const char* key, int n, int limit,
                        std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                        int below) {
  batch::key_distances_in<Avx2>(layout, key, n, limit, distances, hits, transpositions, below);
}

}  // namespace wordmatch::detail

#endif
