// SPDX-License-Identifier: MIT
// The wavefront kernel on NEON: sixteen passes in the byte lanes of a uint8x16_t.
#include "kernel.h"

#if WORDMATCH_WAVEFRONT && defined(__ARM_NEON)

#include <arm_neon.h>

#include <cstring>

#include "wavefront_kernel.h"

namespace wordmatch::detail {
namespace {

struct Neon {
  using V = uint8x16_t;
  static V splat(std::uint8_t b) { return vdupq_n_u8(b); }
  static V add(V a, V b) { return vaddq_u8(a, b); }
  static V sub(V a, V b) { return vsubq_u8(a, b); }
  static V min(V a, V b) { return vminq_u8(a, b); }
  static V equal(V a, V b) { return vceqq_u8(a, b); }
  // Lane 15 of the splat, then lanes 0..14 of v.
  static V shift_in(V v, int b) {
    return vextq_u8(vdupq_n_u8(static_cast<std::uint8_t>(b)), v, 15);
  }
  static std::int16_t lane_15(V v) { return vgetq_lane_u8(v, 15); }
  static int lane(V v, int k) {
    std::uint8_t lanes[16];
    vst1q_u8(lanes, v);
    return lanes[k];
  }
  static V load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
  static V load_partial(const char* p, int n) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    if (n >= 8) {
      // Bytes 8..n-1 are the top of the eight that end at p + n.
      const uint8x8_t high = vld1_u8(bytes + n - 8);
      const uint64x1_t top = vshl_u64(vreinterpret_u64_u8(high), vdup_n_s64(-8 * (16 - n)));
      return vcombine_u8(vld1_u8(bytes), vreinterpret_u8_u64(top));
    }
    std::uint64_t word = 0;
    if (n >= 4) {
      // The four bytes that end at p + n overlap the first four with equal bytes.
      std::uint32_t low = 0;
      std::uint32_t high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      word = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
    } else {
      word = static_cast<std::uint64_t>(bytes[0]) | static_cast<std::uint64_t>(bytes[n / 2]) << 8 |
             static_cast<std::uint64_t>(bytes[n - 1]) << 16;
    }
    return vcombine_u8(vcreate_u8(word), vdup_n_u8(0));
  }
  static V ramp() {
    constexpr std::uint8_t kRamp[16] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32};
    return vld1q_u8(kRamp);
  }
  static void fill_row(std::int16_t* row) {
    constexpr std::int16_t kFirst[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    int16x8_t cells = vld1q_s16(kFirst);
    for (int k = 0; k < MAX_WORD_LEN; k += 8) {
      vst1q_s16(row + k, cells);
      cells = vaddq_s16(cells, vdupq_n_s16(8));
    }
    row[MAX_WORD_LEN] = MAX_WORD_LEN;
  }
};

}  // namespace

std::int16_t wavefront_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  return wavefront::distance<Neon>(s, t, ls, lt);
}

}  // namespace wordmatch::detail

#endif
