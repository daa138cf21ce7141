// SPDX-License-Identifier: MIT
// The lane kernel in portable C++: one word at a time, in a plain 64-bit
// word; and the key that every lane kernel reads.
#include <cstdint>

#include "lanes.h"
#include "lanes_kernel.h"

namespace wordmatch::detail {

void make_lane_key(LaneKey& key, const char32_t* units, std::size_t n, Reading reading) {
  key.size = static_cast<int>(n);
  key.characters = reading.characters;
  key.fold_case = reading.fold_case;
  key.transpositions = reading.transpositions;
  key.others = 0;
  for (std::uint64_t& mask : key.byte_masks) mask = 0;
  // A word's byte reads as itself, but for bytes past ASCII among
  // characters, which start units of their own.
  const char32_t direct = reading.characters ? 128 : 256;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = units[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c < direct) {
      key.byte_masks[c] |= bit;
      continue;
    }
    int o = 0;
    while (o < key.others && key.other_units[o] != c) ++o;
    if (o == key.others) {
      key.other_units[key.others++] = c;
      key.other_masks[o] = 0;
    }
    key.other_masks[o] |= bit;
  }
  // A word's A-Z, folded, is the key's a-z.
  if (reading.fold_case) {
    for (int b = 'A'; b <= 'Z'; ++b) key.byte_masks[b] = key.byte_masks[b + 32];
  }
}

namespace {

struct Portable {
  using V = std::uint64_t;
  static constexpr int LANES = 1;
  static V splat(std::uint64_t x) { return x; }
  static V set(const std::uint64_t* e) { return e[0]; }
  static V load(const std::uint64_t* p) { return p[0]; }
  static void store(std::uint64_t* p, V v) { p[0] = v; }
  static V bit_and(V a, V b) { return a & b; }
  static V bit_or(V a, V b) { return a | b; }
  static V bit_xor(V a, V b) { return a ^ b; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V negative(V a) { return static_cast<V>(static_cast<std::int64_t>(a) >> 63); }
  static V select(V m, V a, V b) { return (m & a) | (~m & b); }
  static V shift_left(V a) { return a << 1; }
  static V bit_at(V x, V i) { return i < 64 ? (x >> i) & 1 : 0; }
  static unsigned signs(V v) { return static_cast<unsigned>(v >> 63); }
};

}  // namespace

void portable_lane_distances(const LaneKey& key, const std::string_view* words,
                             const std::uint16_t* at, const std::uint32_t* lengths,
                             std::size_t count, std::size_t limit, std::int16_t* distances,
                             std::uint64_t* hits) {
  lanes::lane_distances<Portable>(key, words, at, lengths, count, limit, distances, hits);
}

}  // namespace wordmatch::detail
