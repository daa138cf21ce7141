// SPDX-License-Identifier: MIT
// The batch kernel on NEON: sixteen words in the byte lanes of a uint8x16_t.
#include "kernel.h"

#if WORDMATCH_BATCH && defined(__ARM_NEON)

#include <arm_neon.h>

#include <cstring>

#include "batch_kernel.h"

namespace wordmatch::detail {
namespace {

// Binds a set of shared batch templates to NEON. The struct holds no state, only a vector type, a
// lane count and static operations, and it is passed as a template argument, so the choice of
// instruction set is made at compile time. Each exported function passes its arguments on to a
// template instantiated with it and adds no checks of its own.
struct Neon {
  using V = uint8x16_t;
  static constexpr int LANES = 16;
  static V splat(std::uint8_t b) { return vdupq_n_u8(b); }
  // Reads sixteen consecutive bytes from p at any alignment; the second pointer is ignored.
  static V load_rows(const unsigned char* p, const unsigned char* /*q*/) { return vld1q_u8(p); }
  // Eight bytes from low fill lanes 0 to 7 and eight from high fill lanes 8 to 15, while the last
  // two pointers go unused.
  static V load_halves(const unsigned char* low, const unsigned char* high,
                       const unsigned char* /*r*/, const unsigned char* /*s*/) {
    return vcombine_u8(vld1_u8(low), vld1_u8(high));
  }
  static V load_quarters(const unsigned char* const* p) {
    std::uint32_t x[4];
    // Copying through memcpy lets p[k] have any alignment. Its four bytes land in lanes 4k to
    // 4k+3, so p[2] fills lanes 8 to 11.
    for (int k = 0; k < 4; ++k) std::memcpy(&x[k], p[k], 4);
    return vreinterpretq_u8_u32(vld1q_u32(x));
  }
  static V equal(V a, V b) { return vceqq_u8(a, b); }
  // Lanes wrap modulo 256, so 255 plus 1 gives 0.
  static V add(V a, V b) { return vaddq_u8(a, b); }
  static V sub(V a, V b) { return vsubq_u8(a, b); }
  static V min(V a, V b) { return vminq_u8(a, b); }
  static V max(V a, V b) { return vmaxq_u8(a, b); }
  static V bit_and(V a, V b) { return vandq_u8(a, b); }
  // NEON has no byte mask move: each lane keeps its own bit, and the halves
  // add up to one byte each.
  static unsigned lane_bits(V mask) {
    constexpr std::uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bits = vandq_u8(mask, vld1q_u8(kBits));
    // The weights in a half are distinct powers of two totalling 255, so the byte-wide sum cannot
    // overflow.
    return vaddv_u8(vget_low_u8(bits)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(bits))) << 8;
  }
  static V zip_low(V a, V b) { return vzip1q_u8(a, b); }
  static V zip_high(V a, V b) { return vzip2q_u8(a, b); }
};

}  // namespace

int batch_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                          std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
  return batch::chunk_distances<Neon>(key, n, limit, words, count, distances, hits, transpositions);
}

int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          bool transpositions) {
  return batch::chunk_distances<Neon>(key, n, limit, words, count, distances, hits, transpositions);
}

int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          const MappedKey& map, bool transpositions) {
  return batch::mapped_chunk_distances<Neon>(key, n, limit, words, count, distances, hits, map,
                                             transpositions);
}

void batch_lay_out(const std::string_view* words, int count, void* layout) {
  // The layout is untyped, but it is written here and read in batch_key_distances through the same
  // Neon struct, so the two calls must stay on one instantiation.
  batch::lay_out_in<Neon>(words, count, layout);
}

void batch_key_distances(const void* layout, const char* key, int n, int limit,
                         std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                         int below) {
  batch::key_distances_in<Neon>(layout, key, n, limit, distances, hits, transpositions, below);
}

}  // namespace wordmatch::detail

#endif
