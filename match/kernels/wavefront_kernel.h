// SPDX-License-Identifier: MIT
// wavefront_kernel.h: sixteen passes of the row at once, one in each byte
// lane of a 16-byte vector, scheduled as an anti-diagonal wavefront; written
// once for any target's vectors.
//
// Ops is a target's vector type V and these lane-wise byte operations:
//   splat(b), add(a, b), sub(a, b), min(a, b)   unsigned, lane by lane
//   equal(a, b)        0xFF where the lanes are equal, else 0
//   shift_in(v, b)     lane k + 1 takes lane k of v; lane 0 takes b
//   lane(v, k), lane_15(v)   one lane's value
//   load(p)            16 bytes at p, any alignment
//   load_partial(p, n) lanes 0..n-1 hold p[0..n), 1 <= n <= 16, reading no
//                      byte outside them; the other lanes hold anything
//   ramp()             lane k holds 2k + 2
//   fill_row(row)      row[k] = k for k = 0..MAX_WORD_LEN
//
// A block takes passes i0 + 1 .. i0 + 16. Lane k runs pass i0 + 1 + k and at
// step q works on column q - k: the scalar row's one-step lag, carried
// sixteen passes deep. The three neighbours of lane k's cell are then
//   up        D(i0 + k, q - k): lane k - 1's value of the step before, or
//             row[q] for lane 0, which the last block left there;
//   left      D(i0 + 1 + k, q - k - 1): the lane's own value of the step before;
//   diagonal  D(i0 + k, q - k - 1): the lane's up value of the step before.
// Lanes carry D + 1, so that min(up + 1, left + 1) is one unsigned minimum of
// two carried values, and the diagonal candidate D + cost is the carried
// diagonal plus the compare mask (-1 on equal bytes).
//
// A lane whose column is still 0 or below starts on the table's extension
// D(p, c) = p - c for c <= 0, which the recurrence reproduces whatever the
// bytes compare to, so the ramp needs no masks. Lanes past column lt, or past
// pass ls in the last block, take zero bytes and 0 for their up neighbour, so
// their values mean nothing (a NUL byte of s compares equal there, and a lane
// may wrap); they only feed later lanes of the same kind and are never read.
// Every lane that is read holds a true D + 1, at most 81, so it never wraps.
//
// Lane 15 finishes D(i0 + 16, q - 15) at step q and stores it in row[q - 15],
// behind the cell that lane 0 reads next, so the row is read and written once
// per sixteen passes. The last block of r <= 16 passes stores nothing: its
// answer is lane r - 1 after step lt + r - 1.
#ifndef WORDMATCH_WAVEFRONT_KERNEL_H_
#define WORDMATCH_WAVEFRONT_KERNEL_H_

#include <wordmatch/match.h>

#include <cstdint>

namespace wordmatch::detail::wavefront {

inline constexpr int LANES = 16;

template <class Ops>
struct Wave {
  using V = typename Ops::V;
  V s;         // lane k: the byte of pass i0 + 1 + k
  V t;         // lane k: the byte of t of the lane's column
  V value;     // lane k: 1 + the value it finished last
  V diagonal;  // lane k: 1 + its diagonal neighbour at the next step
};

// The block's state before its first step: lane k stands on column -k, at
// D(i0 + 1 + k, -k) = i0 + 1 + 2k, with D(i0 + k, -k) = i0 + 2k on its
// diagonal, both carried as D + 1.
template <class Ops>
Wave<Ops> start_block(typename Ops::V s_bytes, int i0) {
  const auto value = Ops::add(Ops::ramp(), Ops::splat(static_cast<std::uint8_t>(i0)));
  return {s_bytes, Ops::splat(0), value, Ops::sub(value, Ops::splat(1))};
}

// One step of the wavefront. up0 is 1 + D(i0, q), lane 0's up neighbour, and
// t0 the byte of column q; past column lt both are 0, for lanes never read.
// Returns the values the lanes finished, without the carried 1.
template <class Ops>
inline typename Ops::V step(Wave<Ops>& w, int up0, int t0) {
  const auto up = Ops::shift_in(w.value, up0);
  w.t = Ops::shift_in(w.t, t0);
  const auto equal = Ops::equal(w.t, w.s);
  const auto least = Ops::min(Ops::min(up, w.value), Ops::add(w.diagonal, equal));
  w.diagonal = up;
  w.value = Ops::add(least, Ops::splat(1));
  return least;
}

inline int byte_at(const char* t, int k) { return static_cast<unsigned char>(t[k]); }

// Passes i0 + 1 .. i0 + 16: row holds D(i0, 0..lt) on entry and
// D(i0 + 16, 0..lt) on return.
template <class Ops>
void full_block(std::int16_t* row, const char* s, const char* t, int i0, int lt) {
  Wave<Ops> w = start_block<Ops>(Ops::load(s + i0), i0);
  // Lane 15 reaches column 1 at step 16; the steps before store nothing.
  const int ramp = lt < LANES - 1 ? lt : LANES - 1;
  int q = 1;
#pragma GCC unroll 2
  for (; q <= ramp; ++q) {
    step(w, row[q] + 1, byte_at(t, q - 1));
  }
#pragma GCC unroll 2
  for (; q <= lt; ++q) {
    row[q - (LANES - 1)] = Ops::lane_15(step(w, row[q] + 1, byte_at(t, q - 1)));
  }
#pragma GCC unroll 2
  for (; q < LANES; ++q) {
    step(w, 0, 0);
  }
#pragma GCC unroll 2
  for (; q < lt + LANES; ++q) {
    row[q - (LANES - 1)] = Ops::lane_15(step(w, 0, 0));
  }
  row[0] = static_cast<std::int16_t>(i0 + LANES);
}

// The last r passes, 1 <= r <= 16, after row holds D(i0, 0..lt): returns
// D(i0 + r, lt), which lane r - 1 finishes at step lt + r - 1.
template <class Ops>
inline std::int16_t last_block(const std::int16_t* row, const char* s, const char* t, int i0, int r,
                               int lt) {
  Wave<Ops> w = start_block<Ops>(Ops::load_partial(s + i0, r), i0);
  int q = 1;
#pragma GCC unroll 2
  for (; q <= lt; ++q) {
    step(w, row[q] + 1, byte_at(t, q - 1));
  }
#pragma GCC unroll 2
  for (; q < lt + r; ++q) {
    step(w, 0, 0);
  }
  return static_cast<std::int16_t>(Ops::lane(w.value, r - 1) - 1);
}

// Words of more than 16 bytes: whole blocks, then the last. Out of line, so
// that the short calls, which never get here, keep a small frame.
template <class Ops>
[[gnu::noinline]] std::int16_t long_distance(std::int16_t* row, const char* s, const char* t,
                                             int ls, int lt) {
  int i0 = 0;
  for (; ls - i0 > LANES; i0 += LANES) {
    full_block<Ops>(row, s, t, i0, lt);
  }
  return last_block<Ops>(row, s, t, i0, ls - i0, lt);
}

// The pair kernel of kernel.h on Ops's vectors.
template <class Ops>
std::int16_t distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  std::int16_t row[MAX_WORD_LEN + 1];
  Ops::fill_row(row);
  if (ls > LANES) {
    return long_distance<Ops>(row, s, t, ls, lt);
  }
  if (ls == 0) {
    return row[lt];
  }
  return last_block<Ops>(row, s, t, 0, ls, lt);
}

}  // namespace wordmatch::detail::wavefront

#endif  // WORDMATCH_WAVEFRONT_KERNEL_H_
