// SPDX-License-Identifier: MIT
// The vector kernel: sixteen passes of the row at once, one in each byte lane
// of an SSE2 register, scheduled as an anti-diagonal wavefront.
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
#include "kernel.h"

#if WORDMATCH_WAVEFRONT

#include <emmintrin.h>
#include <wordmatch/match.h>

#include <cstring>

namespace wordmatch::detail {
namespace {

constexpr int kLanes = 16;

struct Wave {
  __m128i s;         // lane k: the byte of pass i0 + 1 + k
  __m128i t;         // lane k: the byte of t of the lane's column
  __m128i value;     // lane k: 1 + the value it finished last
  __m128i diagonal;  // lane k: 1 + its diagonal neighbour at the next step
};

// The block's state before its first step: lane k stands on column -k, at
// D(i0 + 1 + k, -k) = i0 + 1 + 2k, with D(i0 + k, -k) = i0 + 2k on its
// diagonal, both carried as D + 1.
Wave start_block(__m128i s_bytes, int i0) {
  const __m128i base = _mm_set1_epi8(static_cast<char>(i0));
  const __m128i value = _mm_setr_epi8(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32);
  const __m128i value_plus_base = _mm_add_epi8(value, base);
  return {s_bytes, _mm_setzero_si128(), value_plus_base,
          _mm_sub_epi8(value_plus_base, _mm_set1_epi8(1))};
}

// One step of the wavefront. up0 is 1 + D(i0, q), lane 0's up neighbour, and
// t0 the byte of column q; past column lt both are 0, for lanes never read.
// Returns the values the lanes finished, without the carried 1.
inline __m128i step(Wave& w, int up0, int t0) {
  const __m128i up = _mm_or_si128(_mm_slli_si128(w.value, 1), _mm_cvtsi32_si128(up0));
  w.t = _mm_or_si128(_mm_slli_si128(w.t, 1), _mm_cvtsi32_si128(t0));
  const __m128i equal = _mm_cmpeq_epi8(w.t, w.s);
  const __m128i least = _mm_min_epu8(_mm_min_epu8(up, w.value), _mm_add_epi8(w.diagonal, equal));
  w.diagonal = up;
  w.value = _mm_add_epi8(least, _mm_set1_epi8(1));
  return least;
}

inline int byte_at(const char* t, int k) { return static_cast<unsigned char>(t[k]); }

inline std::int16_t lane_15(__m128i values) {
  return static_cast<std::int16_t>(_mm_extract_epi16(values, 7) >> 8);
}

// Lanes 0..n-1 hold p[0..n), for 1 <= n <= 16, reading no byte outside them;
// the other lanes hold copies of some of those bytes, or 0.
__m128i load_bytes(const char* p, int n) {
  if (n >= 8) {
    // Bytes 8..n-1 are the top of the eight that end at p + n.
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    return _mm_unpacklo_epi64(low, _mm_srl_epi64(high, _mm_cvtsi32_si128(8 * (16 - n))));
  }
  if (n >= 4) {
    // The four bytes that end at p + n overlap the first four with equal bytes.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    const std::uint64_t bytes = low | static_cast<std::uint64_t>(high) << (8 * (n - 4));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&bytes));
  }
  return _mm_cvtsi32_si128(byte_at(p, 0) | byte_at(p, n / 2) << 8 | byte_at(p, n - 1) << 16);
}

// Passes i0 + 1 .. i0 + 16: row holds D(i0, 0..lt) on entry and
// D(i0 + 16, 0..lt) on return.
void full_block(std::int16_t* row, const char* s, const char* t, int i0, int lt) {
  Wave w = start_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i0)), i0);
  // Lane 15 reaches column 1 at step 16; the steps before store nothing.
  const int ramp = lt < kLanes - 1 ? lt : kLanes - 1;
  int q = 1;
#pragma GCC unroll 2
  for (; q <= ramp; ++q) {
    step(w, row[q] + 1, byte_at(t, q - 1));
  }
#pragma GCC unroll 2
  for (; q <= lt; ++q) {
    row[q - (kLanes - 1)] = lane_15(step(w, row[q] + 1, byte_at(t, q - 1)));
  }
#pragma GCC unroll 2
  for (; q < kLanes; ++q) {
    step(w, 0, 0);
  }
#pragma GCC unroll 2
  for (; q < lt + kLanes; ++q) {
    row[q - (kLanes - 1)] = lane_15(step(w, 0, 0));
  }
  row[0] = static_cast<std::int16_t>(i0 + kLanes);
}

// The last r passes, 1 <= r <= 16, after row holds D(i0, 0..lt): returns
// D(i0 + r, lt), which lane r - 1 finishes at step lt + r - 1.
inline std::int16_t last_block(const std::int16_t* row, const char* s, const char* t, int i0, int r,
                               int lt) {
  Wave w = start_block(load_bytes(s + i0, r), i0);
  int q = 1;
#pragma GCC unroll 2
  for (; q <= lt; ++q) {
    step(w, row[q] + 1, byte_at(t, q - 1));
  }
#pragma GCC unroll 2
  for (; q < lt + r; ++q) {
    step(w, 0, 0);
  }
  alignas(16) unsigned char lanes[kLanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), w.value);
  return static_cast<std::int16_t>(lanes[r - 1] - 1);
}

// Words of more than 16 bytes: whole blocks, then the last. Out of line, so
// that the short calls, which never get here, keep a small frame.
[[gnu::noinline]] std::int16_t long_distance(std::int16_t* row, const char* s, const char* t,
                                             int ls, int lt) {
  int i0 = 0;
  for (; ls - i0 > kLanes; i0 += kLanes) {
    full_block(row, s, t, i0, lt);
  }
  return last_block(row, s, t, i0, ls - i0, lt);
}

}  // namespace

std::int16_t wavefront_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt) {
  std::int16_t row[MAX_WORD_LEN + 1];
  __m128i cells = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  for (int k = 0; k < MAX_WORD_LEN; k += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), cells);
    cells = _mm_add_epi16(cells, _mm_set1_epi16(8));
  }
  row[MAX_WORD_LEN] = MAX_WORD_LEN;

  if (ls > kLanes) {
    return long_distance(row, s, t, ls, lt);
  }
  if (ls == 0) {
    return row[lt];
  }
  return last_block(row, s, t, 0, ls, lt);
}

}  // namespace wordmatch::detail

#endif  // WORDMATCH_WAVEFRONT
