// SPDX-License-Identifier: MIT
// batch_kernel.h: one key against sixteen words at once, one word in each
// byte lane of a 16-byte vector, written once for any target's vectors.
//
// Ops is a target's vector type V and its lane-wise byte operations:
//   splat(b)          every lane b
//   load(p)           16 bytes, p 16-byte aligned
//   load_halves(p, q) 8 bytes at p, then 8 at q
//   store(p, v)       16 bytes, p 16-byte aligned
//   equal(a, b)       0xFF where the lanes are equal, else 0
//   add(a, b), min(a, b)   unsigned, lane by lane
//   zip_low(a, b), zip_high(a, b)   the low (high) eight lanes of a and b,
//                     interleaved: a0 b0 a1 b1 ... (a8 b8 a9 b9 ...)
//
// The key is s, the row's passes; each lane's word is t, its columns. Row
// cell j holds one vector, D(i, j) of all sixteen words after pass i, carried
// as D + 1 so that a cell is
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
// A chunk of words is scheduled by length: the words it takes go, in order,
// into one bucket per length, and a bucket that fills runs as a batch of one
// length, with no column wasted. What is left in the buckets at the end runs
// together, shortest first, sixteen at a time.
#ifndef WORDMATCH_BATCH_KERNEL_H_
#define WORDMATCH_BATCH_KERNEL_H_

#include <wordmatch/match.h>

#include <cstdint>
#include <cstring>

#include "kernel.h"

namespace wordmatch::detail::batch {

inline constexpr int LANES = 16;
// Columns a batch may have, rounded up to whole blocks of sixteen.
inline constexpr int COLUMN_BLOCKS = (MAX_WORD_LEN + LANES - 1) / LANES;

// Copies word[0..m) to lane[0..m), with loads that read no byte outside the
// word; the lane's bytes from m on are left as they were.
inline void copy_word(unsigned char* lane, const char* word, int m) {
  if (m >= 16) {
    std::memcpy(lane, word, 16);
    if (m > 32) std::memcpy(lane + 16, word + 16, 16);
    std::memcpy(lane + m - 16, word + m - 16, 16);
  } else if (m >= 8) {
    std::memcpy(lane, word, 8);
    std::memcpy(lane + m - 8, word + m - 8, 8);
  } else if (m >= 4) {
    std::memcpy(lane, word, 4);
    std::memcpy(lane + m - 4, word + m - 4, 4);
  } else if (m > 0) {
    lane[0] = static_cast<unsigned char>(word[0]);
    lane[m / 2] = static_cast<unsigned char>(word[m / 2]);
    lane[m - 1] = static_cast<unsigned char>(word[m - 1]);
  }
}

// Turns the sixteen lanes' bytes into columns: out[j] holds byte j of each
// lane. A round interleaves vector k with vector k + h/2 of h vectors, which
// turns the bits of every byte's place (vector, byte) left by one. Sixteen
// vectors of one lane each take four rounds to swap the two halves; for up to
// eight columns, eight vectors of two lanes each (lanes 2v and 2v + 1) take
// four rounds as well, with half the work.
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

template <class Ops>
inline void transpose(const unsigned char (*lanes)[COLUMN_BLOCKS * LANES], int w,
                      typename Ops::V* out) {
  using V = typename Ops::V;
  if (w <= LANES / 2) {
    V v[LANES / 2];
    for (int k = 0; k < LANES / 2; ++k) v[k] = Ops::load_halves(lanes[2 * k], lanes[2 * k + 1]);
    interleave<Ops, LANES / 2>(v);
    for (int k = 0; k < LANES / 2; ++k) out[k] = v[k];
    return;
  }
  for (int block = 0; block * LANES < w; ++block) {
    V v[LANES];
    for (int k = 0; k < LANES; ++k) v[k] = Ops::load(&lanes[k][block * LANES]);
    interleave<Ops, LANES>(v);
    for (int k = 0; k < LANES; ++k) out[block * LANES + k] = v[k];
  }
}

// What one search needs for its batches, in its automatic storage.
template <class Ops>
struct Workspace {
  using V = typename Ops::V;
  V keys[MAX_WORD_LEN];                                           // key byte i in every lane
  V row[MAX_WORD_LEN + 1];                                        // 1 + D(i, j) of each lane
  V columns[COLUMN_BLOCKS * LANES];                               // byte j of each lane's word
  alignas(16) unsigned char lanes[LANES][COLUMN_BLOCKS * LANES];  // the words
};

// Passes i + 1 .. i + R over columns 1..w: row holds 1 + D(i, 0..w) on entry
// and 1 + D(i + R, 0..w) on return.
template <class Ops, std::size_t R>
inline void sweep(Workspace<Ops>& ws, int i, int w) {
  using V = typename Ops::V;
  const V one = Ops::splat(1);
  V key[R];
  V left[R];  // pass i + 1 + r: 1 + D(i + 1 + r, j - 1)
  for (std::size_t r = 0; r < R; ++r) {
    key[r] = ws.keys[static_cast<std::size_t>(i) + r];
    left[r] = Ops::splat(static_cast<std::uint8_t>(static_cast<std::size_t>(i) + r + 2));
  }
  V above_left = ws.row[0];  // 1 + D(i, j - 1)
  for (int j = 1; j <= w; ++j) {
    V up = ws.row[j];
    const V column = ws.columns[j - 1];
    V diagonal = above_left;
    above_left = up;
    for (std::size_t r = 0; r < R; ++r) {
      const V cell = Ops::add(
          Ops::min(Ops::min(up, left[r]), Ops::add(diagonal, Ops::equal(column, key[r]))), one);
      diagonal = left[r];  // the next pass's diagonal: this pass's old left
      left[r] = cell;
      up = cell;
    }
    ws.row[j] = up;
  }
  ws.row[0] = Ops::splat(static_cast<std::uint8_t>(static_cast<std::size_t>(i) + R + 1));
}

// The distances of the key's n bytes to the words in lanes 0..count-1, whose
// lengths are lengths[0..count), each at most w: lane k's is written to
// distances[at[k]].
template <class Ops>
void run_batch(Workspace<Ops>& ws, int n, int w, const std::uint8_t* lengths, int count,
               const std::uint8_t* at, std::uint8_t* distances) {
  using V = typename Ops::V;
  transpose<Ops>(ws.lanes, w, ws.columns);
  V cell = Ops::splat(1);
  for (int j = 0; j <= w; ++j) {
    ws.row[j] = cell;
    cell = Ops::add(cell, Ops::splat(1));
  }
  int i = 0;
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
  // Lane k of the cell in its own column, read in place.
  if (count == LANES && lengths[0] == w) {  // a batch of one length
    alignas(16) unsigned char cells[LANES];
    Ops::store(cells, Ops::add(ws.row[w], Ops::splat(0xFF)));
    for (int k = 0; k < LANES; ++k) distances[at[k]] = cells[k];
    return;
  }
  for (int k = 0; k < count; ++k) {
    const auto* cells = reinterpret_cast<const unsigned char*>(&ws.row[lengths[k]]);
    distances[at[k]] = static_cast<std::uint8_t>(cells[k] - 1);
  }
}

// The chunk kernel of kernel.h on Ops's vectors.
template <class Ops, class Word>
int chunk_distances(const char* key, int n, int limit, const Word* words, int count,
                    std::uint8_t* distances) {
  Workspace<Ops> ws;
  std::memset(ws.lanes, 0, sizeof ws.lanes);
  for (int i = 0; i < n; ++i) ws.keys[i] = Ops::splat(static_cast<std::uint8_t>(key[i]));

  // Indexes into the chunk of the words waiting in each length's bucket.
  std::uint8_t bucket[MAX_WORD_LEN + 1][LANES];
  std::uint8_t fill[MAX_WORD_LEN + 1] = {};
  std::uint8_t batch_lengths[LANES];
  const auto take = [&](int lane, int index, int m) {
    copy_word(ws.lanes[lane], word_data(words[index]), m);
    batch_lengths[lane] = static_cast<std::uint8_t>(m);
  };
  int taken = 0;
  for (; taken < count; ++taken) {
    const int m = clamped_length(words[taken]);
    if (ends_list(words[taken], m)) break;
    if (!lengths_close(n, m, limit)) {
      distances[taken] = SKIP;
      continue;
    }
    bucket[m][fill[m]] = static_cast<std::uint8_t>(taken);
    if (++fill[m] == LANES) {
      for (int k = 0; k < LANES; ++k) take(k, bucket[m][k], m);
      run_batch(ws, n, m, batch_lengths, LANES, bucket[m], distances);
      fill[m] = 0;
    }
  }

  // The rest, shortest first: each batch is as wide as its last word.
  std::uint8_t rest[LANES];
  int waiting = 0;
  const int shortest = n - limit > 0 ? n - limit : 0;
  const int longest = n + limit < MAX_WORD_LEN ? n + limit : MAX_WORD_LEN;
  for (int m = shortest; m <= longest; ++m) {
    for (int k = 0; k < fill[m]; ++k) {
      rest[waiting] = bucket[m][k];
      take(waiting, rest[waiting], m);
      if (++waiting == LANES) {
        run_batch(ws, n, m, batch_lengths, LANES, rest, distances);
        waiting = 0;
      }
    }
  }
  if (waiting > 0) {
    run_batch(ws, n, batch_lengths[waiting - 1], batch_lengths, waiting, rest, distances);
  }
  return taken;
}

}  // namespace wordmatch::detail::batch

#endif  // WORDMATCH_BATCH_KERNEL_H_
