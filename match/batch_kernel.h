// SPDX-License-Identifier: MIT
// batch_kernel.h: one key against many words at once, one word in each byte
// lane of a vector of 16 or 32 lanes, written once for any target's vectors.
//
// Ops is a target's vector type V, its lane count LANES (16 or 32), and its
// lane-wise byte operations:
//   splat(b)          every lane b
//   load_rows(p, g)   16 bytes at p, 16-byte aligned, in lanes 0..15, and for
//                     32 lanes the 16 at p + g in lanes 16..31
//   load_halves(p, q, g)   8 bytes at p, then 8 at q, in lanes 0..15, and
//                     for 32 lanes the same at p + g and q + g in 16..31
//   equal(a, b)       0xFF where the lanes are equal, else 0
//   add(a, b), min(a, b)   unsigned, lane by lane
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
// A chunk of words is scheduled by length: the words it takes go, in order,
// into one bucket per length, and a bucket that fills runs as a batch of one
// length, with no column wasted. What is left in the buckets at the end runs
// together, shortest first, a vector's lanes at a time.
#ifndef WORDMATCH_BATCH_KERNEL_H_
#define WORDMATCH_BATCH_KERNEL_H_

#include <wordmatch/match.h>

#include <cstdint>
#include <cstring>

#include "kernel.h"

namespace wordmatch::detail::batch {
// Each kernel file has its own copy of all that follows, compiled for its
// own instruction set: nothing here may be shared between two of them.
namespace {  // NOLINT(cert-dcl59-cpp): internal to each kernel file, on purpose

// Words are turned into columns sixteen lanes at a time, in blocks of
// sixteen bytes each.
inline constexpr int GROUP = 16;
// Columns a batch may have, rounded up to whole blocks.
inline constexpr int COLUMN_BLOCKS = (MAX_WORD_LEN + GROUP - 1) / GROUP;
inline constexpr int LANE_BYTES = COLUMN_BLOCKS * GROUP;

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
// of one lane each take four rounds to swap the two halves; for up to eight
// columns, eight vectors of two lanes each (lanes 2v and 2v + 1) take four
// rounds as well, with half the work.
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
inline void transpose(const unsigned char (*lanes)[LANE_BYTES], int w, typename Ops::V* out) {
  using V = typename Ops::V;
  constexpr auto kGroupBytes =
      static_cast<std::size_t>(GROUP) * LANE_BYTES;  // from a group to the next
  if (w <= GROUP / 2) {
    V v[GROUP / 2];
    for (std::size_t k = 0; k < GROUP / 2; ++k) {
      v[k] = Ops::load_halves(lanes[2 * k], lanes[2 * k + 1], kGroupBytes);
    }
    interleave<Ops, GROUP / 2>(v);
    for (int k = 0; k < GROUP / 2; ++k) out[k] = v[k];
    return;
  }
  for (int block = 0; block * GROUP < w; ++block) {
    V v[GROUP];
    const auto first = static_cast<std::size_t>(block) * GROUP;
    for (int k = 0; k < GROUP; ++k) v[k] = Ops::load_rows(&lanes[k][first], kGroupBytes);
    interleave<Ops, GROUP>(v);
    for (std::size_t k = 0; k < GROUP; ++k) out[first + k] = v[k];
  }
}

// What one search needs for its batches, in its automatic storage.
template <class Ops>
struct Workspace {
  using V = typename Ops::V;
  V row[MAX_WORD_LEN + 1];                                  // 1 + D(i, j) of each lane
  V columns[LANE_BYTES];                                    // byte j of each lane's word
  alignas(16) unsigned char lanes[Ops::LANES][LANE_BYTES];  // the words
  const char* key;                                          // the key's bytes
  int limit;                                                // the most a hit may be
  std::uint8_t* distances;                                  // the chunk's, by index
  std::uint64_t* hits;                                      // a bit per index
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
    const V column = ws.columns[j - 1];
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

// Records a word of the chunk whose distance is within the limit.
template <class Ops>
inline void hit(Workspace<Ops>& ws, int index, int distance) {
  ws.distances[index] = static_cast<std::uint8_t>(distance);
  ws.hits[index / 64] |= std::uint64_t{1} << (index % 64);
}

// Works out the distances of the key's n bytes to the words in lanes
// 0..count-1, whose lengths are lengths[0..count), each at most w (nullptr:
// all of length w), and records those within the limit; lane k is word at[k]
// of the chunk.
template <class Ops>
void run_batch(Workspace<Ops>& ws, int n, int w, const std::uint8_t* lengths, int count,
               const std::uint16_t* at) {
  using V = typename Ops::V;
  transpose<Ops>(ws.lanes, w, ws.columns);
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
  if (lengths == nullptr || (count == Ops::LANES && lengths[0] == w)) {
    // A batch of one length: the lanes within the limit at once, by their
    // carried values, 1 + D <= 1 + limit.
    const V cells = ws.row[w];
    const V bound = Ops::splat(static_cast<std::uint8_t>(ws.limit + 1));
    unsigned within = Ops::lane_bits(Ops::equal(Ops::min(cells, bound), cells));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ws.row[w]);
    for (; within != 0; within &= within - 1) {
      const int k = __builtin_ctz(within);
      hit(ws, at[k], bytes[k] - 1);
    }
    return;
  }
  // Lane k's value in its own column, read in place.
  for (int k = 0; k < count; ++k) {
    const int d = reinterpret_cast<const unsigned char*>(&ws.row[lengths[k]])[k] - 1;
    if (d <= ws.limit) hit(ws, at[k], d);
  }
}

// Copies the words at[0..lanes) of length m into the lanes, with the
// branches on m taken once for all of them.
template <int kLanes, class Word>
inline void copy_words(unsigned char (*lanes)[LANE_BYTES], const Word* words,
                       const std::uint16_t* at, int m) {
  with_copy(m, [&](auto copy) {
    for (int k = 0; k < kLanes; ++k) copy(lanes[k], word_data(words[at[k]]));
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
template <class Ops, class Word>
[[gnu::noinline]] void run_full_bucket(Workspace<Ops>& ws, int n, int m, const Word* words,
                                       const std::uint16_t* at, unsigned mapped,
                                       const MappedKey* map) {
  if (mapped == 0) {
    copy_words<Ops::LANES>(ws.lanes, words, at, m);
  } else {
    for (int k = 0; k < Ops::LANES; ++k) {
      fill_lane(ws.lanes[k], words[at[k]], m, (mapped >> k & 1) != 0, map);
    }
  }
  run_batch(ws, n, m, nullptr, Ops::LANES, at);
}

// How the chunk kernel reads its words: as they are, or through a map that
// folds case or does not.
enum class Through { nothing, map, folding_map };

// The chunk kernel of kernel.h on Ops's vectors; through a map, over words
// read through map, in its units and bytes.
// The workspace keeps distances, and run_batch writes the hits through it.
template <class Ops, Through kThrough = Through::nothing, class Word>
int chunk_distances(const char* key, int n, int limit, const Word* words, int count,
                    std::uint8_t* distances,  // NOLINT(readability-non-const-parameter)
                    std::uint64_t* hits, const MappedKey* map = nullptr) {
  constexpr bool kMapped = kThrough != Through::nothing;
  constexpr int kLanes = Ops::LANES;
  Workspace<Ops> ws;
  std::memset(ws.lanes, 0, sizeof ws.lanes);
  ws.key = key;
  ws.limit = limit;
  ws.distances = distances;
  ws.hits = hits;
  std::memset(hits, 0, CHUNK_WORDS / 8);

  // Indexes into the chunk of the words waiting in each length's bucket, and
  // where the next goes: a bucket is full when that reaches the boundary at
  // its end, which is aligned to its size. With kMapped, bit k of mapped[m]
  // marks the k-th word of bucket m as one that needs its units mapped.
  constexpr std::size_t kBucketBytes = 2 * static_cast<std::size_t>(kLanes);
  alignas(kBucketBytes) std::uint16_t bucket[MAX_WORD_LEN + 1][Ops::LANES];
  static_assert(sizeof bucket[0] == kBucketBytes);
  std::uint16_t* next[MAX_WORD_LEN + 1];
  unsigned mapped[kMapped ? MAX_WORD_LEN + 1 : 1] = {};
  for (int m = 0; m <= MAX_WORD_LEN; ++m) next[m] = bucket[m];
  const LengthTest length_test(n, limit);
  const Word* const end = words + count;
  const Word* word = words;
  for (; word != end; ++word) {
    bool as_is = true;
    int m = 0;
    if constexpr (kMapped) {
      m = map->measure<kThrough == Through::folding_map>(*word, as_is);
    } else {
      m = clamped_length(*word);
    }
    if (ends_list(*word, m)) break;
    if (!length_test.passes(m)) continue;
    std::uint16_t* slot = next[m];
    if constexpr (kMapped) {
      if (!as_is) mapped[m] |= 1u << (slot - bucket[m]);
    }
    *slot++ = static_cast<std::uint16_t>(word - words);
    next[m] = slot;
    if ((reinterpret_cast<std::uintptr_t>(slot) & (kBucketBytes - 1)) == 0) {
      if constexpr (kMapped) {
        run_full_bucket(ws, n, m, words, bucket[m], mapped[m], map);
        mapped[m] = 0;
      } else {
        run_full_bucket(ws, n, m, words, bucket[m], 0, map);
      }
      next[m] = bucket[m];
    }
  }
  const auto taken = static_cast<int>(word - words);

  // The rest, shortest first: each batch is as wide as its last word.
  std::uint16_t rest[Ops::LANES];
  std::uint8_t lengths[Ops::LANES];
  int waiting = 0;
  const int shortest = n - limit > 0 ? n - limit : 0;
  const int longest = n + limit < MAX_WORD_LEN ? n + limit : MAX_WORD_LEN;
  for (int m = shortest; m <= longest; ++m) {
    for (int k = 0; k < next[m] - bucket[m]; ++k) {
      rest[waiting] = bucket[m][k];
      lengths[waiting] = static_cast<std::uint8_t>(m);
      if constexpr (kMapped) {
        fill_lane(ws.lanes[waiting], words[rest[waiting]], m, (mapped[m] >> k & 1) != 0, map);
      } else {
        copy_word(ws.lanes[waiting], word_data(words[rest[waiting]]), m);
      }
      if (++waiting == kLanes) {
        run_batch(ws, n, m, lengths, kLanes, rest);
        waiting = 0;
      }
    }
  }
  if (waiting > 0) run_batch(ws, n, lengths[waiting - 1], lengths, waiting, rest);
  return taken;
}

// The chunk kernel over words read through map, folding case as map does.
template <class Ops>
int mapped_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map) {
  if (map.folds()) {
    return chunk_distances<Ops, Through::folding_map>(key, n, limit, words, count, distances, hits,
                                                      &map);
  }
  return chunk_distances<Ops, Through::map>(key, n, limit, words, count, distances, hits, &map);
}

}  // namespace
}  // namespace wordmatch::detail::batch

#endif  // WORDMATCH_BATCH_KERNEL_H_
