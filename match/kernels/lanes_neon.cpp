// SPDX-License-Identifier: MIT
// The lane kernel on NEON: eight words in the 64-bit lanes of four uint64x2_t.
#include "kernel.h"

#if WORDMATCH_BATCH && defined(__ARM_NEON)

#include <arm_neon.h>

#include "lanes.h"
#include "lanes_kernel.h"

namespace wordmatch::detail {
namespace {

struct Neon {
  using V = uint64x2_t;
  static constexpr int LANES = 2;
  static V splat(std::uint64_t x) { return vdupq_n_u64(x); }
  static V set(const std::uint64_t* e) {
    return vcombine_u64(vcreate_u64(e[0]), vcreate_u64(e[1]));
  }
  static V load(const std::uint64_t* p) { return vld1q_u64(p); }
  static void store(std::uint64_t* p, V v) { vst1q_u64(p, v); }
  static V bit_and(V a, V b) { return vandq_u64(a, b); }
  static V bit_or(V a, V b) { return vorrq_u64(a, b); }
  static V bit_xor(V a, V b) { return veorq_u64(a, b); }
  static V add(V a, V b) { return vaddq_u64(a, b); }
  static V negative(V a) {
    return vreinterpretq_u64_s64(vshrq_n_s64(vreinterpretq_s64_u64(a), 63));
  }
  static V select(V m, V a, V b) { return vbslq_u64(m, a, b); }
  static V sub(V a, V b) { return vsubq_u64(a, b); }
  static V shift_left(V a) { return vshlq_n_u64(a, 1); }
  // NEON shifts by the count's low byte, signed, right where it is
  // negative: right by i, and 0 where i is negative, whatever its low byte.
  static V bit_at(V x, V i) {
    const int64x2_t count = vreinterpretq_s64_u64(i);
    const V bit = vandq_u64(vshlq_u64(x, vnegq_s64(count)), vdupq_n_u64(1));
    return vbicq_u64(bit, vcltzq_s64(count));
  }
  static unsigned signs(V v) {
    const V top = vshrq_n_u64(v, 63);
    return static_cast<unsigned>(vgetq_lane_u64(top, 0) | vgetq_lane_u64(top, 1) << 1);
  }
};

}  // namespace

void vector_lane_distances(const LaneKey& key, const std::string_view* words,
                           const std::uint16_t* at, const std::uint32_t* lengths, std::size_t count,
                           std::size_t limit, std::int16_t* distances, std::uint64_t* hits) {
  lanes::lane_distances<lanes::Many<Neon, 4>>(key, words, at, lengths, count, limit, distances,
                                              hits);
}

}  // namespace wordmatch::detail

#endif
