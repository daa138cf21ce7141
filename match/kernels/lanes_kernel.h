// SPDX-License-Identifier: MIT
// lanes_kernel.h: lane_distances (lanes.h) written once for any target's
// vectors of 64-bit lanes.
//
// Ops is a target's vector type V, its lane count LANES, and its lane-wise
// operations on 64-bit lanes:
//   splat(x)             every lane x
//   set(e)               lane k e[k], for e of LANES values
//   load(p), store(p, v) LANES values at p, aligned to the vector
//   bit_and(a, b), bit_or(a, b), bit_xor(a, b), add(a, b), sub(a, b)
//   shift_left(a)        each lane shifted left by one
//   negative(a)          all ones where a lane is negative, else 0
//   select(m, a, b)      a where m is all ones, b where it is 0
//   bit_at(x, i)         bit i of each lane of x, as 0 or 1, where lane k of
//                        i, signed, is in 0..63; 0 where it is outside
//   signs(v)             bit k set where lane k's top bit is
//
// Each lane works one word's columns of the distance table by Myers'
// bit-vector algorithm as Hyyro puts it, with D0 the cells equal to the one
// up and left of them: Pv and Mv are the column's vertical differences, +1
// and -1, a bit a unit of the key; Ph and Mh the horizontal ones. For the
// optimal string alignment distance, Hyyro's TR marks the cells a swap
// reaches from two columns back at the cost of one, which D0 takes too.
//
// A lane's only count is the cell of its column on the last cell's
// diagonal, D(n - m + j, j) for the key's n units and the word's m: down a
// diagonal, cells never fall and rise by at most one, so each column adds
// 1 - D0 at that row. Once it is past the limit so is the last cell, which
// is where it ends, so the lane takes the next word; else, at the word's
// end, it is the distance. Where m > n the diagonal starts at row 0,
// column m - n, at m - n: the columns before leave the count alone. The
// count is kept as itself less limit + 1, negative while within the limit,
// and beside it the columns worked less m, negative while the word lasts,
// so that one AND's top bits say which lanes go on; the diagonal's row in
// a column is n plus that, less one.
//
// A lane that is done takes the next word at once, and only the lanes done
// are set afresh, so that no lane waits for another's longer word. Most
// words in a list leave the limit within a few columns, so what a lane
// does to take a word is kept short: its length goes into the vectors
// through a lane mask, and what each needs at the start is worked out from
// it in the vectors.
//
// Cells down a diagonal never fall, under either distance: a path to
// D(i + 1, j + 1) ends with a match or substitution from D(i, j), or enters
// from D(i, j + 1) or D(i + 1, j), which are at least D(i, j) - 1, with an
// insertion or deletion, or is a swap from D(i - 1, j - 1), at least
// D(i, j) - 1; and D(i, j) is at most D(i - 1, j - 1) + 1. So the diagonal
// rises by 0 or 1 a column, which is 1 - D0.
#ifndef WORDMATCH_LANES_KERNEL_H_
#define WORDMATCH_LANES_KERNEL_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanes.h"
#include "text.h"

namespace wordmatch::detail::lanes {
// Each kernel file has its own copy of all that follows, compiled for its
// own instruction set: nothing here may be shared between two of them.
namespace {  // NOLINT(cert-dcl59-cpp): internal to each kernel file, on purpose

// What a lane with no word left reads, as a word of the key's length.
constexpr unsigned char kIdle[LANE_KEY_UNITS] = {};

// The positions of the key's unit that word's unit at p, past ASCII, reads
// as, and p moved past it.
inline std::uint64_t other_positions(const LaneKey& key, const unsigned char*& p,
                                     const unsigned char* end) {
  char32_t unit = 0;
  p += decode(p, static_cast<std::size_t>(end - p), unit);
  return unit_positions(key, key.fold_case ? fold_case(unit) : unit);
}

// K of Ops's vectors as one of K times the lanes: each step works them
// all, whose chains of dependent operations the CPU then runs side by side.
template <class Ops, std::size_t K>
struct Many {
  struct V {
    typename Ops::V v[K];
  };
  static constexpr int LANES = static_cast<int>(K) * Ops::LANES;
  static constexpr std::size_t kEach = Ops::LANES;
  template <class F>
  static V each(F f) {
    V r;
    for (std::size_t i = 0; i < K; ++i) r.v[i] = f(i);
    return r;
  }
  static V splat(std::uint64_t x) {
    return each([x](std::size_t) { return Ops::splat(x); });
  }
  static V set(const std::uint64_t* e) {
    return each([e](std::size_t i) { return Ops::set(e + i * kEach); });
  }
  static V load(const std::uint64_t* p) {
    return each([p](std::size_t i) { return Ops::load(p + i * kEach); });
  }
  static void store(std::uint64_t* p, const V& a) {
    for (std::size_t i = 0; i < K; ++i) Ops::store(p + i * kEach, a.v[i]);
  }
  static V bit_and(const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::bit_and(a.v[i], b.v[i]); });
  }
  static V bit_or(const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::bit_or(a.v[i], b.v[i]); });
  }
  static V bit_xor(const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::bit_xor(a.v[i], b.v[i]); });
  }
  static V add(const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::add(a.v[i], b.v[i]); });
  }
  static V sub(const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::sub(a.v[i], b.v[i]); });
  }
  static V shift_left(const V& a) {
    return each([&](std::size_t i) { return Ops::shift_left(a.v[i]); });
  }
  static V bit_at(const V& x, const V& b) {
    return each([&](std::size_t i) { return Ops::bit_at(x.v[i], b.v[i]); });
  }
  static V negative(const V& a) {
    return each([&](std::size_t i) { return Ops::negative(a.v[i]); });
  }
  static V select(const V& m, const V& a, const V& b) {
    return each([&](std::size_t i) { return Ops::select(m.v[i], a.v[i], b.v[i]); });
  }
  static unsigned signs(const V& a) {
    unsigned bits = 0;
    for (std::size_t i = 0; i < K; ++i) bits |= Ops::signs(a.v[i]) << (i * kEach);
    return bits;
  }
};

template <class Ops, bool kCharacters, bool kTranspositions>
void run(const LaneKey& key, const std::string_view* words, const std::uint16_t* at,
         const std::uint32_t* lengths, std::size_t count, std::size_t limit,
         std::int16_t* distances, std::uint64_t* hits) {
  using V = typename Ops::V;
  constexpr auto kLanes = static_cast<std::size_t>(Ops::LANES);
  static_assert(kLanes < 32, "a lane's bit in an unsigned");
  constexpr unsigned kAll = (1u << kLanes) - 1;
  const auto n = static_cast<std::uint64_t>(key.size);
  const std::uint64_t full = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;

  // Each lane's word: where it ends, where it starts less the steps taken
  // before it, so that its unit of this step is at base + t, its index (-1
  // for none) and its length, for the vectors to take in. A unit of more
  // than one byte moves the base on by the rest.
  const unsigned char* end_of[kLanes];
  std::uintptr_t base_of[kLanes];
  int index_of[kLanes];
  std::uint64_t length_of[kLanes];
  // All ones in lane k alone, for each k: a word's length goes into its
  // lane through it, from a register, where a vector loaded from what was
  // just stored would wait for the stores.
  struct Masks {
    alignas(64) std::uint64_t lane[kLanes][kLanes];
  };
  static constexpr Masks kMasks = [] {
    Masks masks{};
    for (std::size_t k = 0; k < kLanes; ++k) masks.lane[k][k] = ~std::uint64_t{0};
    return masks;
  }();

  std::size_t taken = 0;
  int busy = 0;
  std::size_t t = 0;  // the steps taken
  // Puts the next word in lane k, or leaves it idle: reading kIdle as a
  // word of n units, which it takes afresh when done with it.
  const auto take = [&](std::size_t k) {
    while (taken < count) {
      const std::size_t w = taken++;
      const std::uint32_t m = lengths[w];
      // A word of no units is n from the key.
      if (m == 0) {
        if (n <= limit) {
          distances[at[w]] = static_cast<std::int16_t>(n);
          hits[at[w] / 64] |= std::uint64_t{1} << (at[w] % 64);
        }
        continue;
      }
      const std::string_view word = words[at[w]];
      base_of[k] = reinterpret_cast<std::uintptr_t>(word.data()) - t;
      end_of[k] = reinterpret_cast<const unsigned char*>(word.data()) + word.size();
      index_of[k] = at[w];
      length_of[k] = m;
      ++busy;
      return;
    }
    base_of[k] = reinterpret_cast<std::uintptr_t>(kIdle) - t;
    end_of[k] = kIdle + n;
    index_of[k] = -1;
    length_of[k] = n;
  };
  for (std::size_t k = 0; k < kLanes; ++k) take(k);
  if (busy == 0) return;

  const V ones = Ops::splat(~std::uint64_t{0});
  const V one = Ops::splat(1);
  const V size = Ops::splat(n);
  const V start_pv = Ops::splat(full);
  const V over = Ops::splat(static_cast<std::uint64_t>(limit) + 1);
  // The count, and the columns less m, of a lane that starts a word of m.
  const auto start_count = [&](V m) {
    const V gap = Ops::sub(size, m);
    const V sign = Ops::negative(gap);
    return Ops::sub(Ops::sub(Ops::bit_xor(gap, sign), sign), over);
  };
  const auto start_row = [&](V m) { return Ops::sub(Ops::splat(0), m); };
  V m = Ops::set(length_of);
  V pv = start_pv;
  V mv = Ops::splat(0);
  V diagonal = start_count(m);
  V row = start_row(m);
  V d0_before = Ops::splat(0);
  V eq_before = Ops::splat(0);
  for (;;) {
    std::uint64_t e[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) {
      const auto* p = reinterpret_cast<const unsigned char*>(base_of[k] + t);
      if (!kCharacters || *p < 0x80) {
        e[k] = key.byte_masks[*p];
      } else {
        const unsigned char* q = p;
        e[k] = other_positions(key, q, end_of[k]);
        base_of[k] += static_cast<std::uintptr_t>(q - p - 1);
      }
    }
    ++t;
    const V eq = Ops::set(e);
    V d0 = Ops::bit_or(Ops::bit_xor(Ops::add(Ops::bit_and(eq, pv), pv), pv), Ops::bit_or(eq, mv));
    if constexpr (kTranspositions) {
      const V swap =
          Ops::bit_and(Ops::shift_left(Ops::bit_and(Ops::bit_xor(d0_before, ones), eq)), eq_before);
      d0 = Ops::bit_or(d0, swap);
      d0_before = d0;
      eq_before = eq;
    }
    V ph = Ops::bit_or(mv, Ops::bit_xor(Ops::bit_or(d0, pv), ones));
    V mh = Ops::bit_and(pv, d0);
    ph = Ops::bit_or(Ops::shift_left(ph), one);
    mh = Ops::shift_left(mh);
    pv = Ops::bit_or(mh, Ops::bit_xor(Ops::bit_or(d0, ph), ones));
    mv = Ops::bit_and(ph, d0);
    // row + n is the diagonal's row in this column, less one: its bit of D0.
    diagonal = Ops::add(diagonal, Ops::bit_at(Ops::bit_xor(d0, ones), Ops::add(row, size)));
    row = Ops::add(row, one);
    const V going = Ops::bit_and(diagonal, row);
    const unsigned lanes_going = Ops::signs(going);
    if (lanes_going == kAll) continue;

    // A lane done with its count within the limit is at its word's end,
    // with the distance; the others left the limit.
    const unsigned done = ~lanes_going & kAll;
    if (const unsigned within = done & Ops::signs(diagonal); within != 0) {
      alignas(64) std::uint64_t count_of[kLanes];
      Ops::store(count_of, Ops::add(diagonal, over));
      for (unsigned bits = within; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<std::size_t>(__builtin_ctz(bits));
        const int index = index_of[k];
        if (index < 0) continue;
        distances[index] = static_cast<std::int16_t>(count_of[k]);
        hits[index / 64] |= std::uint64_t{1} << (index % 64);
      }
    }
    for (unsigned bits = done; bits != 0; bits &= bits - 1) {
      const auto k = static_cast<std::size_t>(__builtin_ctz(bits));
      if (index_of[k] >= 0) --busy;
      take(k);
      m = Ops::select(Ops::load(kMasks.lane[k]), Ops::splat(length_of[k]), m);
    }
    if (busy == 0) return;
    // The vectors take in the lanes' new words where they are done.
    const V keep = Ops::negative(going);
    pv = Ops::select(keep, pv, start_pv);
    mv = Ops::bit_and(keep, mv);
    diagonal = Ops::select(keep, diagonal, start_count(m));
    row = Ops::select(keep, row, start_row(m));
    if constexpr (kTranspositions) eq_before = Ops::bit_and(keep, eq_before);
  }
}

// lane_distances on Ops's lanes.
template <class Ops>
void lane_distances(const LaneKey& key, const std::string_view* words, const std::uint16_t* at,
                    const std::uint32_t* lengths, std::size_t count, std::size_t limit,
                    std::int16_t* distances, std::uint64_t* hits) {
  if (key.characters) {
    if (key.transpositions) {
      run<Ops, true, true>(key, words, at, lengths, count, limit, distances, hits);
    } else {
      run<Ops, true, false>(key, words, at, lengths, count, limit, distances, hits);
    }
  } else if (key.transpositions) {
    run<Ops, false, true>(key, words, at, lengths, count, limit, distances, hits);
  } else {
    run<Ops, false, false>(key, words, at, lengths, count, limit, distances, hits);
  }
}

}  // namespace
}  // namespace wordmatch::detail::lanes

#endif  // WORDMATCH_LANES_KERNEL_H_
