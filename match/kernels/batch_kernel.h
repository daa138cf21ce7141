// SPDX-License-Identifier: MIT
// batch_kernel.h: one key against many words at once, one word in each byte
// lane of a vector of 16 or 32 lanes, written once for any target's vectors.
//
// Ops is a target's vector type V, its lane count LANES (16 or 32), and its
// lane-wise byte operations:
//   splat(b)          every lane b
//   load_rows(p, q)   16 bytes at p, any alignment, in lanes 0..15, and for
//                     32 lanes the 16 at q in lanes 16..31
//   load_halves(p, q, r, s)   8 bytes at p, then 8 at q, in lanes 0..15, and
//                     for 32 lanes 8 at r, then 8 at s, in 16..31
//   load_quarters(p)  4 bytes at each of p[0..4) in lanes 0..15, and for 32
//                     lanes 4 at each of p[4..8) in 16..31
//   equal(a, b)       0xFF where the lanes are equal, else 0
//   add(a, b), sub(a, b), min(a, b), max(a, b)   unsigned, lane by lane
//   bit_and(a, b)     bitwise and
//   lane_bits(m)      bit k set where lane k of the mask m is 0xFF
//   zip_low(a, b), zip_high(a, b)   within each group of sixteen lanes, the
//                     low (high) eight of a and b interleaved: a0 b0 a1 b1 ...
//                     (a8 b8 a9 b9 ...)
// Lane k's bytes in memory are byte k of the vector.
//
// The key is s, the row's passes; each lane's word is t, its columns. Row
// cell j holds one vector, D(i, j) of all the lanes' words after pass i,
// carried as D + 1 so that a cell is
//   1 + min(up, left, diagonal + (bytes equal ? -1 : 0))
// on carried values: compare, add, min, min, add. A sweep of the row works
// several passes, one key byte each, so the row is loaded and stored once per
// sweep. Every cell D(i, j) of each word is worked out by the recurrence of
// the scalar row; only the schedule differs.
//
// Words of unequal length share a batch: a word's answer is D(n, m) in its own
// column m, which depends on no column right of it, so the bytes and values
// of the columns beyond m (whatever they hold) never reach it. Values stay
// below n + w + 1 <= 81, so no lane wraps.
//
// With transpositions the distance is the optimal string alignment
// distance, whose recurrence adds the swap of two adjacent bytes,
//   D(i - 2, j - 2) + 1  where s[i-1] == t[j-2] and s[i-2] == t[j-1],
// and the sweeps carry a cell as 254 - D in its place, which falls as D
// grows: the least of the candidates is then their max, and a swap term
// masked to 0 where the bytes do not cross never wins. A word's bytes are
// compared only with the key's, so the unequal lengths of a batch are as
// harmless as for Levenshtein's distance, and values stay above 254 - 81.
//
// A chunk of words is scheduled by length: the words it takes go, in order,
// into one bucket per length, and a bucket that fills runs as a batch of one
// length, with no column wasted. What is left in the buckets at the end runs
// together, shortest first, a vector's lanes at a time.
#ifndef WORDMATCH_BATCH_KERNEL_H_
#define WORDMATCH_BATCH_KERNEL_H_

#include <wordmatch/match.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "kernel.h"

namespace wordmatch::detail::batch {
// Each kernel file has its own copy of all that follows, compiled for its
// own instruction set: nothing here may be shared between two of them.
namespace {  // NOLINT(cert-dcl59-cpp): internal to each kernel file, on purpose

// Words are turned into columns sixteen lanes at a time, in blocks of
// sixteen bytes each.
inline constexpr int GROUP = 16;
// A lane's word, in the lanes' one array; a block read from the last lane's
// bytes at 32 reads past them, into the bytes kept after the array for it.
inline constexpr std::size_t LANE_BYTES = MAX_WORD_LEN;
inline constexpr std::size_t OVERREAD = 3 * GROUP - MAX_WORD_LEN;

// Calls use(copy) with copy(lane, word) copying word[0..m) to lane[0..m),
// with loads that read no byte outside the word; the lane's bytes from m on
// are left as they were. The branches on m are taken once, however many
// words copy then takes.
template <class Use>
inline void with_copy(int m, Use use) {
  if (m >= 16) {
    use([m](unsigned char* lane, const char* word) {
      std::memcpy(lane, word, 16);
      if (m > 32) std::memcpy(lane + 16, word + 16, 16);
      std::memcpy(lane + m - 16, word + m - 16, 16);
    });
  } else if (m >= 8) {
    use([m](unsigned char* lane, const char* word) {
      std::memcpy(lane, word, 8);
      std::memcpy(lane + m - 8, word + m - 8, 8);
    });
  } else if (m >= 4) {
    use([m](unsigned char* lane, const char* word) {
      std::memcpy(lane, word, 4);
      std::memcpy(lane + m - 4, word + m - 4, 4);
    });
  } else {
    use([m](unsigned char* lane, const char* word) {
      if (m == 0) return;
      lane[0] = static_cast<unsigned char>(word[0]);
      lane[m / 2] = static_cast<unsigned char>(word[m / 2]);
      lane[m - 1] = static_cast<unsigned char>(word[m - 1]);
    });
  }
}

// Copies word[0..m) to lane[0..m), as with_copy does.
inline void copy_word(unsigned char* lane, const char* word, int m) {
  with_copy(m, [&](auto copy) { copy(lane, word); });
}

// Turns the lanes' bytes into columns: out[j] holds byte j of each lane.
// Each group of sixteen lanes is turned on its own, all groups at once. A
// round interleaves vector k with vector k + h/2 of h vectors, which turns
// the bits of every byte's place (vector, byte) left by one. Sixteen vectors
// of one lane each take four rounds to swap the two halves; for eight
// columns, eight vectors of two lanes each (lanes 2v and 2v + 1) take four
// rounds as well, with half the work, and for four columns, four vectors of
// four lanes each (lanes 4v .. 4v + 3) with a quarter.
template <class Ops, std::size_t H>
inline void interleave(typename Ops::V* v) {
  for (int round = 0; round < 4; ++round) {
    typename Ops::V t[H];
    for (std::size_t k = 0; k < H / 2; ++k) {
      t[2 * k] = Ops::zip_low(v[k], v[k + H / 2]);
      t[2 * k + 1] = Ops::zip_high(v[k], v[k + H / 2]);
    }
    for (std::size_t k = 0; k < H; ++k) v[k] = t[k];
  }
}

// Lane k of a vector, for k up to twice its lanes.
template <class Ops>
constexpr std::size_t lane_of(std::size_t k) {
  return k % static_cast<std::size_t>(Ops::LANES);
}

// Columns at..at + 7 of every lane into out[at..at + 8), with row(k) the
// bytes of lane k from column at on.
template <class Ops, class Row>
inline void transpose_eight(Row row, std::size_t at, typename Ops::V* out) {
  typename Ops::V v[GROUP / 2];
  for (std::size_t k = 0; k < GROUP / 2; ++k) {
    v[k] = Ops::load_halves(row(2 * k), row(2 * k + 1), row(2 * k + GROUP), row(2 * k + 1 + GROUP));
  }
  interleave<Ops, GROUP / 2>(v);
  for (std::size_t k = 0; k < GROUP / 2; ++k) out[at + k] = v[k];
}

// Columns at..at + 3, as transpose_eight.
template <class Ops, class Row>
inline void transpose_four(Row row, std::size_t at, typename Ops::V* out) {
  typename Ops::V v[GROUP / 4];
  for (std::size_t k = 0; k < GROUP / 4; ++k) {
    const unsigned char* const p[8] = {
        row(4 * k),         row(4 * k + 1),         row(4 * k + 2),         row(4 * k + 3),
        row(4 * k + GROUP), row(4 * k + 1 + GROUP), row(4 * k + 2 + GROUP), row(4 * k + 3 + GROUP)};
    v[k] = Ops::load_quarters(p);
  }
  interleave<Ops, GROUP / 4>(v);
  for (std::size_t k = 0; k < GROUP / 4; ++k) out[at + k] = v[k];
}

// Columns at..at + 15, as transpose_eight; those past MAX_WORD_LEN, from the
// bytes past a lane's, are no one's and are not kept.
template <class Ops, class Row>
inline void transpose_sixteen(Row row, std::size_t at, typename Ops::V* out) {
  typename Ops::V v[GROUP];
  for (std::size_t k = 0; k < GROUP; ++k) v[k] = Ops::load_rows(row(k), row(k + GROUP));
  interleave<Ops, GROUP>(v);
  for (std::size_t k = 0; k < GROUP && at + k < MAX_WORD_LEN; ++k) out[at + k] = v[k];
}

// Columns 0..w - 1 of the words in the lanes. The lanes the loads name past
// a vector's own, which only a 16-lane vector's loads do and ignore, wrap.
// Out of line, so that its vectors are not in the frame of the chunk kernel.
template <class Ops>
[[gnu::noinline]] void transpose(const unsigned char* lanes, int w, typename Ops::V* out) {
  if (w <= GROUP / 2) {
    transpose_eight<Ops>([lanes](std::size_t k) { return lanes + lane_of<Ops>(k) * LANE_BYTES; }, 0,
                         out);
    return;
  }
  for (std::size_t at = 0; at < static_cast<std::size_t>(w); at += GROUP) {
    transpose_sixteen<Ops>(
        [lanes, at](std::size_t k) { return lanes + lane_of<Ops>(k) * LANE_BYTES + at; }, at, out);
  }
}

// Columns 0..m - 1 of words of m >= 4 bytes each, read where they are, lane
// k's at word(k): blocks of four, eight or sixteen columns, the last ending
// at column m, so that no load reads outside a word. Where blocks overlap
// they write the same columns.
template <class Ops, class Word>
inline void transpose_words(Word word, int m, typename Ops::V* out) {
  const auto length = static_cast<std::size_t>(m);
  const auto from = [&word](std::size_t at) {
    return [&word, at](std::size_t k) { return word(k) + at; };
  };
  if (length < GROUP / 2) {
    transpose_four<Ops>(from(0), 0, out);
    if (length > GROUP / 4) transpose_four<Ops>(from(length - GROUP / 4), length - GROUP / 4, out);
    return;
  }
  if (length < GROUP) {
    transpose_eight<Ops>(from(0), 0, out);
    if (length > GROUP / 2) transpose_eight<Ops>(from(length - GROUP / 2), length - GROUP / 2, out);
    return;
  }
  for (std::size_t at = 0; at + GROUP <= length; at += GROUP) {
    transpose_sixteen<Ops>(from(at), at, out);
  }
  if (length % GROUP != 0) transpose_sixteen<Ops>(from(length - GROUP), length - GROUP, out);
}

// What one search needs for its batches, in its automatic storage.
template <class Ops>
struct Workspace {
  using V = typename Ops::V;
  V row[MAX_WORD_LEN + 1];   // 1 + D(i, j) of each lane (254 - D with transpositions)
  V prev[MAX_WORD_LEN + 1];  // with transpositions, 254 - D(i - 1, j): the row before
  V columns[MAX_WORD_LEN];   // byte j of each lane's word
  const V* input;            // the columns the sweeps read: columns, or a layout's
  // The words, lane k's at k * LANE_BYTES.
  alignas(16) unsigned char lanes[Ops::LANES * LANE_BYTES + OVERREAD];
  const char* key;          // the key's bytes
  int limit;                // the most a hit may be
  std::uint8_t* distances;  // the chunk's, by index
  std::uint64_t* hits;      // a bit per index
};

// Passes i + 1 .. i + R over columns 1..w: row holds 1 + D(i, 0..w) on entry
// and 1 + D(i + R, 0..w) on return. The first sweep, i == 0, reads no row:
// 1 + D(0, j) is j + 1, made as it goes.
template <class Ops, std::size_t R, bool First = false>
inline void sweep(Workspace<Ops>& ws, int i, int w) {
  using V = typename Ops::V;
  const V one = Ops::splat(1);
  V key[R];
  V left[R];  // pass i + 1 + r: 1 + D(i + 1 + r, j - 1)
  for (std::size_t r = 0; r < R; ++r) {
    key[r] = Ops::splat(static_cast<std::uint8_t>(ws.key[static_cast<std::size_t>(i) + r]));
    left[r] = Ops::splat(static_cast<std::uint8_t>(static_cast<std::size_t>(i) + r + 2));
  }
  const V* const columns = ws.input;
  V above_left = First ? one : ws.row[0];  // 1 + D(i, j - 1)
  V first_row = one;
  for (int j = 1; j <= w; ++j) {
    V up;
    if constexpr (First) {
      first_row = Ops::add(first_row, one);
      up = first_row;
    } else {
      up = ws.row[j];
    }
    const V column = columns[j - 1];
    // The candidate diagonal + (bytes equal ? -1 : 0) of pass r is taken
    // before pass r - 1 overwrites its left value, which is that diagonal, so
    // that each left value is updated in its own register.
    V candidate = Ops::add(Ops::equal(column, key[0]), above_left);
    above_left = up;
    for (std::size_t r = 0; r < R; ++r) {
      candidate = Ops::min(candidate, up);
      V next = candidate;
      if (r + 1 < R) next = Ops::add(Ops::equal(column, key[r + 1]), left[r]);
      left[r] = Ops::add(Ops::min(left[r], candidate), one);
      up = left[r];
      candidate = next;
    }
    ws.row[j] = up;
  }
  ws.row[0] = Ops::splat(static_cast<std::uint8_t>(static_cast<std::size_t>(i) + R + 1));
}

// The value a cell of distance d carries with transpositions.
constexpr std::uint8_t swap_carried(std::size_t d) { return static_cast<std::uint8_t>(254 - d); }

// sweep with the swap term: row holds 254 - D(i, 0..w) and prev
// 254 - D(i - 1, 0..w) on entry (prev unread when First), and 254 - D of
// passes i + R and i + R - 1 on return. A cell is
//   max(up, left, diagonal + (bytes equal ? 1 : 0), swap) - 1
// where swap is 254 - D two passes back and two columns back, masked by
// the pass's equal bytes at the column before and the pass before's at
// this column: 0 unless both hold. The first half of that mask is taken a
// column ahead, with the cell it goes with: swap[r] holds, between columns,
// 254 - D(i + r - 1, j - 1) where key byte i + r equals column j's, else 0.
// Pass i + 1, the first, takes its crossing from the sweep before: the row
// before its own, in prev, and the key's byte i - 1.
template <class Ops, std::size_t R, bool First = false>
inline void swap_sweep(Workspace<Ops>& ws, int i, int w) {
  using V = typename Ops::V;
  const auto at = static_cast<std::size_t>(i);
  const V one = Ops::splat(1);
  const V zero = Ops::splat(0);
  V key[R];
  V left[R];  // pass i + 1 + r: 254 - D(i + 1 + r, j - 1)
  V swap[R];
  for (std::size_t r = 0; r < R; ++r) {
    key[r] = Ops::splat(static_cast<std::uint8_t>(ws.key[at + r]));
    left[r] = Ops::splat(swap_carried(at + r + 1));
    swap[r] = zero;
  }
  const V key_before = First ? zero : Ops::splat(static_cast<std::uint8_t>(ws.key[at - 1]));
  const V* const columns = ws.input;
  V above_left = First ? Ops::splat(swap_carried(0)) : ws.row[0];  // 254 - D(i, j - 1)
  V before_left = First ? zero : ws.prev[0];                       // 254 - D(i - 1, j - 1)
  V first_row = Ops::splat(swap_carried(0));
  for (int j = 1; j <= w; ++j) {
    V up;
    if constexpr (First) {
      first_row = Ops::sub(first_row, one);
      up = first_row;
    } else {
      up = ws.row[j];
    }
    const V entry = up;
    const V column = columns[j - 1];
    V mask = Ops::equal(column, key[0]);
    V candidate = Ops::sub(above_left, mask);
    V diagonal = above_left;  // 254 - D(i + r, j - 1), pass r's diagonal
    if constexpr (!First) {
      const V before = ws.prev[j];
      candidate = Ops::max(candidate, Ops::bit_and(swap[0], Ops::equal(column, key_before)));
      swap[0] = Ops::bit_and(before_left, mask);
      before_left = before;
    }
    above_left = up;
    V second_last = entry;  // pass i + R - 1's cell, for prev
    for (std::size_t r = 0; r < R; ++r) {
      candidate = Ops::max(candidate, up);
      V next = candidate;
      if (r + 1 < R) {
        // Pass r + 1's diagonal and swap terms, taken before pass r
        // overwrites its left value, which is that diagonal.
        const V next_mask = Ops::equal(column, key[r + 1]);
        next = Ops::max(Ops::sub(left[r], next_mask), Ops::bit_and(swap[r + 1], mask));
        swap[r + 1] = Ops::bit_and(diagonal, next_mask);
        diagonal = left[r];
        mask = next_mask;
      }
      left[r] = Ops::sub(Ops::max(left[r], candidate), one);
      if (r + 2 == R) second_last = left[r];
      up = left[r];
      candidate = next;
    }
    ws.row[j] = up;
    ws.prev[j] = second_last;
  }
  ws.row[0] = Ops::splat(swap_carried(at + R));
  ws.prev[0] = Ops::splat(swap_carried(at + R - 1));
}

// Records a word of the chunk whose distance is within the limit.
template <class Ops>
inline void hit(Workspace<Ops>& ws, int index, int distance) {
  ws.distances[index] = static_cast<std::uint8_t>(distance);
  ws.hits[index / 64] |= std::uint64_t{1} << (index % 64);
}

// Records the lanes, of those whose bits lanes sets, that hold words of
// length m within the limit, all at once by their carried values in column
// m, 1 + D <= 1 + limit; lane k is word at[k] of the chunk.
// With kSwaps, the cells carry 254 - D, within the limit from
// 254 - limit up.
template <class Ops, bool kSwaps = false>
inline void hits_of_length(Workspace<Ops>& ws, int m, unsigned lanes, const std::uint16_t* at) {
  using V = typename Ops::V;
  const V cells = ws.row[m];
  unsigned within = 0;
  if constexpr (kSwaps) {
    const V bound = Ops::splat(swap_carried(static_cast<std::size_t>(ws.limit)));
    within = Ops::lane_bits(Ops::equal(Ops::max(cells, bound), cells)) & lanes;
  } else {
    const V bound = Ops::splat(static_cast<std::uint8_t>(ws.limit + 1));
    within = Ops::lane_bits(Ops::equal(Ops::min(cells, bound), cells)) & lanes;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(&ws.row[m]);
  for (; within != 0; within &= within - 1) {
    const int k = __builtin_ctz(within);
    hit(ws, at[k], kSwaps ? swap_carried(0) - bytes[k] : bytes[k] - 1);
  }
}

// The most passes a sweep with transpositions takes: each pass holds a swap
// term between columns as well, and more would not fit the registers.
inline constexpr std::size_t SWAP_PASSES = 5;

// swap_sweep of 1..R passes, as many as passes says.
template <class Ops, bool First, std::size_t R = SWAP_PASSES>
inline void swap_sweep_of(Workspace<Ops>& ws, int i, int w, int passes) {
  if (passes == static_cast<int>(R)) {
    swap_sweep<Ops, R, First>(ws, i, w);
  } else if constexpr (R > 1) {
    swap_sweep_of<Ops, First, R - 1>(ws, i, w, passes);
  }
}

// Works out 254 - D(n, j), the optimal string alignment distance, of the
// key's n bytes and the words of ws.input, columns 0..w - 1, into ws.row.
template <class Ops>
void run_swap_sweeps(Workspace<Ops>& ws, int n, int w) {
  constexpr int kPasses = SWAP_PASSES;
  if (n == 0) {
    for (int j = 0; j <= w; ++j) ws.row[j] = Ops::splat(swap_carried(static_cast<std::size_t>(j)));
    return;
  }
  const int first = n < kPasses ? n : kPasses;
  swap_sweep_of<Ops, true>(ws, 0, w, first);
  int i = first;
  for (; i + kPasses <= n; i += kPasses) swap_sweep<Ops, SWAP_PASSES>(ws, i, w);
  if (i < n) swap_sweep_of<Ops, false>(ws, i, w, n - i);
}

// Works out 1 + D(n, j) of the key's n bytes and the words of ws.input,
// columns 0..w - 1, into ws.row.
template <class Ops>
void run_levenshtein_sweeps(Workspace<Ops>& ws, int n, int w) {
  // The first sweep takes up to six passes; the rest go six at a time, then
  // the remainder.
  const int first = n < 6 ? n : 6;
  switch (first) {
    case 6:
      sweep<Ops, 6, true>(ws, 0, w);
      break;
    case 5:
      sweep<Ops, 5, true>(ws, 0, w);
      break;
    case 4:
      sweep<Ops, 4, true>(ws, 0, w);
      break;
    case 3:
      sweep<Ops, 3, true>(ws, 0, w);
      break;
    case 2:
      sweep<Ops, 2, true>(ws, 0, w);
      break;
    case 1:
      sweep<Ops, 1, true>(ws, 0, w);
      break;
    default:  // no pass: the row is 1 + D(0, j) = j + 1
      for (int j = 0; j <= w; ++j) ws.row[j] = Ops::splat(static_cast<std::uint8_t>(j + 1));
      break;
  }
  int i = first;
  for (; i + 6 <= n; i += 6) sweep<Ops, 6>(ws, i, w);
  switch (n - i) {
    case 5:
      sweep<Ops, 5>(ws, i, w);
      break;
    case 4:
      sweep<Ops, 4>(ws, i, w);
      break;
    case 3:
      sweep<Ops, 3>(ws, i, w);
      break;
    case 2:
      sweep<Ops, 2>(ws, i, w);
      break;
    case 1:
      sweep<Ops, 1>(ws, i, w);
      break;
    default:
      break;
  }
}

// The sweeps of the distance kSwaps says: Levenshtein's, or with kSwaps the
// optimal string alignment distance.
template <class Ops, bool kSwaps>
inline void run_sweeps(Workspace<Ops>& ws, int n, int w) {
  if constexpr (kSwaps) {
    run_swap_sweeps(ws, n, w);
  } else {
    run_levenshtein_sweeps(ws, n, w);
  }
}

// Works out the distances of the key's n bytes to the words of lanes
// 0..count-1, whose columns 0..w - 1 are in ws.input and whose lengths are
// lengths[0..count), each at most w (nullptr: all of length w), and records
// those within the limit; lane k is word at[k] of the chunk.
template <class Ops, bool kSwaps>
void run_batch(Workspace<Ops>& ws, int n, int w, const std::uint8_t* lengths, int count,
               const std::uint16_t* at) {
  run_sweeps<Ops, kSwaps>(ws, n, w);
  if (lengths == nullptr || (count == Ops::LANES && lengths[0] == w)) {
    // A batch of one length.
    hits_of_length<Ops, kSwaps>(ws, w, ~0u, at);
    return;
  }
  // Lane k's value in its own column, read in place.
  for (int k = 0; k < count; ++k) {
    const int carried = reinterpret_cast<const unsigned char*>(&ws.row[lengths[k]])[k];
    const int d = kSwaps ? swap_carried(0) - carried : carried - 1;
    if (d <= ws.limit) hit(ws, at[k], d);
  }
}

// Copies the words at[0..lanes) of length m into the lanes, with the
// branches on m taken once for all of them.
template <std::size_t kLanes, class Word>
inline void copy_words(unsigned char* lanes, const Word* words, const std::uint16_t* at, int m) {
  with_copy(m, [&](auto copy) {
    for (std::size_t k = 0; k < kLanes; ++k) copy(lanes + k * LANE_BYTES, word_data(words[at[k]]));
  });
}

// Puts word, of m units, in lane: its own bytes, or, for a word that map
// marks as needing it, the bytes map gives its units.
template <class Word>
inline void fill_lane(unsigned char* lane, const Word& word, int m, bool mapped,
                      const MappedKey* map) {
  if (mapped) {
    map->write(word, lane);
  } else {
    copy_word(lane, word_data(word), m);
  }
}

// A bucket that filled: a lane's worth of words of length m, run as one batch; lane k
// is mapped where bit k of mapped is set. Out of line, so that the loop that
// fills the buckets keeps its registers.
template <class Ops, bool kSwaps, class Word>
[[gnu::noinline]] void run_full_bucket(Workspace<Ops>& ws, int n, int m, const Word* words,
                                       const std::uint16_t* at, unsigned mapped,
                                       const MappedKey* map) {
  if (mapped == 0 && m >= GROUP / 4) {
    // Words of four bytes or more go into columns from where they are.
    transpose_words<Ops>(
        [words, at](std::size_t k) {
          return reinterpret_cast<const unsigned char*>(word_data(words[at[lane_of<Ops>(k)]]));
        },
        m, ws.columns);
    run_batch<Ops, kSwaps>(ws, n, m, nullptr, Ops::LANES, at);
    return;
  }
  if (mapped == 0) {
    copy_words<static_cast<std::size_t>(Ops::LANES)>(ws.lanes, words, at, m);
  } else {
    for (int k = 0; k < Ops::LANES; ++k) {
      fill_lane(ws.lanes + static_cast<std::size_t>(k) * LANE_BYTES, words[at[k]], m,
                (mapped >> k & 1) != 0, map);
    }
  }
  transpose<Ops>(ws.lanes, m, ws.columns);
  run_batch<Ops, kSwaps>(ws, n, m, nullptr, Ops::LANES, at);
}

// How the chunk kernel reads its words: as they are, or through a map that
// folds case or does not.
enum class Through { nothing, map, folding_map };

// The chunk kernel of kernel.h on Ops's vectors, with room for kLengths
// lengths, as many as can pass the length test; through a map, over words
// read through map, in its units and bytes.
// The workspace keeps distances, and run_batch writes the hits through it.
template <class Ops, bool kSwaps, Through kThrough, std::size_t kLengths, class Word>
int chunk_distances_over(const char* key, int n, int limit, const Word* words, int count,
                         std::uint8_t* distances,  // NOLINT(readability-non-const-parameter)
                         std::uint64_t* hits, const MappedKey* map) {
  constexpr bool kMapped = kThrough != Through::nothing;
  constexpr int kLanes = Ops::LANES;
  Workspace<Ops> ws;
  std::memset(ws.lanes, 0, sizeof ws.lanes);
  ws.input = ws.columns;
  ws.key = key;
  ws.limit = limit;
  ws.distances = distances;
  ws.hits = hits;
  std::memset(hits, 0, CHUNK_WORDS / 8);

  // Indexes into the chunk of the words waiting in each length's bucket,
  // bucket m - shortest for length m, and where the next goes: a bucket is
  // full when that reaches the boundary at its end, which is aligned to its
  // size. With kMapped, bit k of mapped[m] marks the k-th word of length m's
  // bucket as one that needs its units mapped.
  const int shortest = n - limit > 0 ? n - limit : 0;
  const int longest = n + limit < MAX_WORD_LEN ? n + limit : MAX_WORD_LEN;
  constexpr std::size_t kBucketBytes = 2 * static_cast<std::size_t>(kLanes);
  alignas(kBucketBytes) std::uint16_t bucket[kLengths][Ops::LANES];
  static_assert(sizeof bucket[0] == kBucketBytes);
  std::uint16_t* next[MAX_WORD_LEN + 1];
  unsigned mapped[kMapped ? MAX_WORD_LEN + 1 : 1] = {};
  for (int m = shortest; m <= longest; ++m) next[m] = bucket[m - shortest];
  const LengthTest length_test(n, limit);
  const Word* const end = words + count;
  const Word* word = words;
  for (; word != end; ++word) {
    bool as_is = true;
    int m = 0;
    if constexpr (kMapped) {
      m = map->measure<kThrough == Through::folding_map>(*word, as_is);
    } else {
      m = clamped_bytes(*word);
    }
    if (ends_list(*word, m)) break;
    if (!length_test.passes(m)) continue;
    const auto length = static_cast<std::size_t>(m);
    std::uint16_t* slot = next[length];
    if constexpr (kMapped) {
      if (!as_is)
        mapped[length] |= 1u << (slot - bucket[length - static_cast<std::size_t>(shortest)]);
    }
    *slot++ = static_cast<std::uint16_t>(word - words);
    next[length] = slot;
    if ((reinterpret_cast<std::uintptr_t>(slot) & (kBucketBytes - 1)) == 0) {
      std::uint16_t* const full = bucket[m - shortest];
      if constexpr (kMapped) {
        run_full_bucket<Ops, kSwaps>(ws, n, m, words, full, mapped[m], map);
        mapped[m] = 0;
      } else {
        run_full_bucket<Ops, kSwaps>(ws, n, m, words, full, 0, map);
      }
      next[m] = full;
    }
  }
  const auto taken = static_cast<int>(word - words);

  // The rest, shortest first: each batch is as wide as its last word.
  std::uint16_t rest[Ops::LANES];
  std::uint8_t lengths[Ops::LANES];
  int waiting = 0;
  for (int m = shortest; m <= longest; ++m) {
    const std::uint16_t* const waiting_in = bucket[m - shortest];
    for (int k = 0; k < next[m] - waiting_in; ++k) {
      rest[waiting] = waiting_in[k];
      lengths[waiting] = static_cast<std::uint8_t>(m);
      if constexpr (kMapped) {
        fill_lane(ws.lanes + static_cast<std::size_t>(waiting) * LANE_BYTES, words[rest[waiting]],
                  m, (mapped[m] >> k & 1) != 0, map);
      } else {
        copy_word(ws.lanes + static_cast<std::size_t>(waiting) * LANE_BYTES,
                  word_data(words[rest[waiting]]), m);
      }
      if (++waiting == kLanes) {
        transpose<Ops>(ws.lanes, m, ws.columns);
        run_batch<Ops, kSwaps>(ws, n, m, lengths, kLanes, rest);
        waiting = 0;
      }
    }
  }
  if (waiting > 0) {
    transpose<Ops>(ws.lanes, lengths[waiting - 1], ws.columns);
    run_batch<Ops, kSwaps>(ws, n, lengths[waiting - 1], lengths, waiting, rest);
  }
  return taken;
}

// The chunk kernel of kernel.h on Ops's vectors, with kSwaps the optimal
// string alignment distance; through a map, over words read through map, in
// its units and bytes. A limit of a key's own threshold lets words of at
// most 23 lengths pass, which is what the smaller frame has room for.
template <class Ops, bool kSwaps, Through kThrough = Through::nothing, class Word>
int chunk_distances(const char* key, int n, int limit, const Word* words, int count,
                    std::uint8_t* distances, std::uint64_t* hits, const MappedKey* map = nullptr) {
  constexpr std::size_t kThresholdLengths = 2 * match_threshold(MAX_WORD_LEN) + 1;
  if (2 * static_cast<std::size_t>(limit) + 1 <= kThresholdLengths) {
    return chunk_distances_over<Ops, kSwaps, kThrough, kThresholdLengths>(
        key, n, limit, words, count, distances, hits, map);
  }
  return chunk_distances_over<Ops, kSwaps, kThrough, MAX_WORD_LEN + 1>(key, n, limit, words, count,
                                                                       distances, hits, map);
}

// The chunk kernel, the distance chosen once for the whole chunk, each in
// its own instantiation.
template <class Ops, class Word>
int chunk_distances(const char* key, int n, int limit, const Word* words, int count,
                    std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
  if (transpositions) {
    return chunk_distances<Ops, true>(key, n, limit, words, count, distances, hits);
  }
  return chunk_distances<Ops, false>(key, n, limit, words, count, distances, hits);
}

// The chunk kernel over words read through map, folding case as map does.
template <class Ops, bool kSwaps>
int mapped_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map) {
  if (map.folds()) {
    return chunk_distances<Ops, kSwaps, Through::folding_map>(key, n, limit, words, count,
                                                              distances, hits, &map);
  }
  return chunk_distances<Ops, kSwaps, Through::map>(key, n, limit, words, count, distances, hits,
                                                    &map);
}
template <class Ops>
int mapped_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map, bool transpositions) {
  if (transpositions) {
    return mapped_chunk_distances<Ops, true>(key, n, limit, words, count, distances, hits, map);
  }
  return mapped_chunk_distances<Ops, false>(key, n, limit, words, count, distances, hits, map);
}

// A chunk's words laid out once for many keys: in order of length, ties in
// list order, a vector's lanes at a time, each batch's columns ready.
template <class Ops>
struct Layout {
  using V = typename Ops::V;
  static constexpr std::size_t kBatches = CHUNK_WORDS / Ops::LANES;
  V columns[kBatches][MAX_WORD_LEN];
  std::uint16_t at[CHUNK_WORDS];      // the words' indexes, by length
  std::uint8_t lengths[CHUNK_WORDS];  // their lengths, in the same order
  int starts[MAX_WORD_LEN + 2];       // where each length's words start
  int count;
};

// Lays out words[0..count), count <= CHUNK_WORDS, each of at most
// MAX_WORD_LEN bytes (its clamped length), in layout.
template <class Ops, class Word>
[[gnu::noinline]] void lay_out(const Word* words, int count, Layout<Ops>& layout) {
  constexpr int kLanes = Ops::LANES;
  int* const starts = layout.starts;
  std::fill(starts, starts + MAX_WORD_LEN + 2, 0);
  std::uint8_t lengths[CHUNK_WORDS];
  for (int i = 0; i < count; ++i) {
    lengths[i] = static_cast<std::uint8_t>(clamped_bytes(words[i]));
    ++starts[lengths[i] + 1];
  }
  for (int m = 1; m <= MAX_WORD_LEN + 1; ++m) starts[m] += starts[m - 1];
  int place[MAX_WORD_LEN + 1];
  std::copy(starts, starts + MAX_WORD_LEN + 1, place);
  for (int i = 0; i < count; ++i) {
    const int p = place[lengths[i]]++;
    layout.at[p] = static_cast<std::uint16_t>(i);
    layout.lengths[p] = lengths[i];
  }
  layout.count = count;
  // Bytes past a word's length in its lane are left from the words before,
  // which no distance sees.
  alignas(16) unsigned char lanes[Ops::LANES * LANE_BYTES + OVERREAD] = {};
  for (int first = 0, b = 0; first < count; first += kLanes, ++b) {
    const int in_batch = count - first < kLanes ? count - first : kLanes;
    for (int k = 0; k < in_batch; ++k) {
      copy_word(lanes + static_cast<std::size_t>(k) * LANE_BYTES,
                word_data(words[layout.at[first + k]]), layout.lengths[first + k]);
    }
    transpose<Ops>(lanes, layout.lengths[first + in_batch - 1], layout.columns[b]);
  }
}

// Records in distances and hits, as a chunk kernel does, the words of layout
// within limit of the key's n bytes: the batches that hold a word of a length
// that can pass the length test. Words shorter than n - below are passed
// over, as no hit. REQUIRES: 0 <= limit <= MAX_WORD_LEN; below <= limit.
template <class Ops, bool kSwaps>
void key_distances(const Layout<Ops>& layout, const char* key, int n, int limit,
                   std::uint8_t* distances, std::uint64_t* hits, int below) {
  constexpr int kLanes = Ops::LANES;
  std::memset(hits, 0, CHUNK_WORDS / 8);
  const int from = layout.starts[n - below > 0 ? n - below : 0];
  const int to = layout.starts[(n + limit < MAX_WORD_LEN ? n + limit : MAX_WORD_LEN) + 1];
  if (from >= to) return;
  Workspace<Ops> ws;
  ws.key = key;
  ws.limit = limit;
  ws.distances = distances;
  ws.hits = hits;
  // A batch's words outside the length test are worked out with the rest,
  // and not looked at; those of each length within it are, all at once.
  const int shortest = n - below > 0 ? n - below : 0;
  const int longest = n + limit < MAX_WORD_LEN ? n + limit : MAX_WORD_LEN;
  for (int b = from / kLanes; b * kLanes < to; ++b) {
    const int first = b * kLanes;
    const int last = layout.count - first < kLanes ? layout.count : first + kLanes;
    ws.input = layout.columns[b];
    run_sweeps<Ops, kSwaps>(ws, n, layout.lengths[last - 1]);
    const int low = layout.lengths[first] > shortest ? layout.lengths[first] : shortest;
    const int high = layout.lengths[last - 1] < longest ? layout.lengths[last - 1] : longest;
    for (int m = low; m <= high; ++m) {
      const int begin = layout.starts[m] > first ? layout.starts[m] : first;
      const int end = layout.starts[m + 1] < last ? layout.starts[m + 1] : last;
      if (begin >= end) continue;
      const auto lanes = static_cast<unsigned>((std::uint64_t{1} << (end - first)) -
                                               (std::uint64_t{1} << (begin - first)));
      hits_of_length<Ops, kSwaps>(ws, m, lanes, layout.at + first);
    }
  }
}

// lay_out and key_distances in the room of LAYOUT_BYTES that kernel.h's
// callers give a layout.
template <class Ops>
void lay_out_in(const std::string_view* words, int count, void* room) {
  static_assert(sizeof(Layout<Ops>) <= LAYOUT_BYTES && alignof(Layout<Ops>) <= LAYOUT_ALIGN);
  lay_out(words, count, *new (room) Layout<Ops>);
}
template <class Ops>
void key_distances_in(const void* room, const char* key, int n, int limit, std::uint8_t* distances,
                      std::uint64_t* hits, bool transpositions, int below) {
  const auto& layout = *static_cast<const Layout<Ops>*>(room);
  if (transpositions) {
    key_distances<Ops, true>(layout, key, n, limit, distances, hits, below);
  } else {
    key_distances<Ops, false>(layout, key, n, limit, distances, hits, below);
  }
}

}  // namespace
}  // namespace wordmatch::detail::batch

#endif  // WORDMATCH_BATCH_KERNEL_H_
