// SPDX-License-Identifier: MIT
// kernel.h: the distance kernels behind the library's operations, and the
// ones the library uses.
//
// The pair kernels compute D(ls, lt), the Levenshtein distance between the
// first ls bytes of s and the first lt bytes of t, in one row of
// MAX_WORD_LEN + 1 cells in their own automatic storage, filled
// 0..MAX_WORD_LEN at every call. They read only s[0..ls) and t[0..lt) and
// keep nothing between calls.
// REQUIRES: 0 <= ls, lt <= MAX_WORD_LEN.
//
// The chunk kernels give the distances of one key to many words at once, for
// the list searches: Levenshtein's, or with transpositions the optimal
// string alignment distance, in which the swap of two adjacent bytes is one
// edit too and no byte is edited twice.
//
// The AVX2 kernel's file, batch_avx2.cpp, is compiled with -mavx2 and
// includes this header, text.h and batch_kernel.h. Any inline function of
// theirs that it calls must be [[gnu::always_inline]] or in an unnamed
// namespace (as all of batch_kernel.h is): else that object may hold an
// out-of-line copy built for AVX2, which the linker may keep for every
// caller, and so run AVX2 code on a CPU without it. The test
// avx2_object_defines_only_its_kernels fails on any such copy.
#ifndef WORDMATCH_KERNEL_H_
#define WORDMATCH_KERNEL_H_

#include <wordmatch/match.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text.h"

// The vector kernels are built where the target has 16-byte vectors with byte
// lanes as part of its base instruction set (SSE2 on every x86-64, NEON on
// every AArch64), unless the build asks for the portable row alone.
#if (defined(__SSE2__) || defined(__ARM_NEON)) && !defined(WORDMATCH_PORTABLE)
#define WORDMATCH_WAVEFRONT 1
#define WORDMATCH_BATCH 1
#else
#define WORDMATCH_WAVEFRONT 0
#define WORDMATCH_BATCH 0
#endif
// On x86-64 the batch kernels are built for AVX2 as well, in a file of their
// own, and chosen at run time.
#if WORDMATCH_BATCH && defined(__x86_64__)
#define WORDMATCH_AVX2 1
#else
#define WORDMATCH_AVX2 0
#endif

namespace wordmatch::detail {

// The row worked one pass at a time, one column after another: portable C++.
std::int16_t scalar_row_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);

#if WORDMATCH_WAVEFRONT
// Sixteen passes at once in the byte lanes of one vector register.
std::int16_t wavefront_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);
#endif

// The pair kernel the library's operations call.
inline std::int16_t kernel_distance(const char* s, const char* t, std::int16_t ls,
                                    std::int16_t lt) {
#if WORDMATCH_WAVEFRONT
  return wavefront_distance(s, t, ls, lt);
#else
  return scalar_row_distance(s, t, ls, lt);
#endif
}

// The words of the two kinds of list: a list of NUL-terminated words, which
// ends at its first empty word, and a list of words given by pointer and
// length, which is as long as its count says.
inline const char* word_data(const char* word) { return word; }
inline const char* word_data(std::string_view word) { return word.data(); }
// The word's length, clamped to MAX_WORD_LEN.
inline int clamped_bytes(const char* word) { return static_cast<int>(strnlen(word, MAX_WORD_LEN)); }
inline int clamped_bytes(std::string_view word) {
  return word.size() < MAX_WORD_LEN ? static_cast<int>(word.size()) : MAX_WORD_LEN;
}
// Whether a word of clamped length m ends its list.
inline bool ends_list(const char*, int m) { return m == 0; }
inline bool ends_list(std::string_view, int) { return false; }
// The length test, |n - m| <= limit for the key's n, as one unsigned
// comparison: m - n + limit in 0..2 * limit.
class LengthTest {
 public:
  LengthTest(int n, int limit)
      : below_(static_cast<unsigned>(limit - n)), span_(2 * static_cast<unsigned>(limit)) {}
  bool passes(int m) const { return static_cast<unsigned>(m) + below_ <= span_; }

 private:
  unsigned below_;
  unsigned span_;
};

// The most words a chunk kernel takes in one call.
inline constexpr int CHUNK_WORDS = 1024;

// The chunk kernels. Take words[0..count), or those before the list's end
// when it comes sooner, and return how many they took. Set hits to the words
// taken whose clamped length m passes the length test, |n - m| <= limit, and
// whose distance to key[0..n), over m bytes, is at most limit: bit i % 64 of
// hits[i / 64] for word i, whose distance goes to distances[i]. Leave the
// other distances as they were, and read no byte outside the words. The
// distance is the optimal string alignment distance where transpositions is
// set: each kernel chooses once, for the whole call, between two
// instantiations of its loops, so that Levenshtein's costs no more for the
// other's being there.
// REQUIRES: 0 <= n <= MAX_WORD_LEN; 0 <= count <= CHUNK_WORDS;
// 0 <= limit <= MAX_WORD_LEN; hits has CHUNK_WORDS / 64 elements.
//
// The one-word-at-a-time chunk kernels: the pair kernel on each word in turn
// (a row of its own with transpositions).
int scalar_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                           std::uint8_t* distances, std::uint64_t* hits, bool transpositions);
int scalar_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           bool transpositions);

#if WORDMATCH_BATCH
// The batch kernels: sixteen words at once, one in each byte lane.
int batch_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                          std::uint8_t* distances, std::uint64_t* hits, bool transpositions);
int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          bool transpositions);
#endif

#if WORDMATCH_AVX2
// The batch kernels in AVX2: thirty-two words at once. Only for a CPU that
// has AVX2.
int avx2_chunk_distances(const char* key, int n, int limit, const char* const* words, int count,
                         std::uint8_t* distances, std::uint64_t* hits, bool transpositions);
int avx2_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                         int count, std::uint8_t* distances, std::uint64_t* hits,
                         bool transpositions);
int avx2_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                         int count, std::uint8_t* distances, std::uint64_t* hits,
                         const MappedKey& map, bool transpositions);

// Whether the CPU and its operating system can run AVX2 code.
bool cpu_has_avx2();
// Whether the list searches take the AVX2 kernels: when the CPU has AVX2,
// unless the environment variable WORDMATCH_VECTORS is sse2. Decided at the
// first search; threads that race to it decide the same. No guarded static,
// whose guard would pull the C++ runtime library into every program.
bool choose_avx2();
extern std::atomic<int> g_avx2_chosen;  // 0 not yet decided, 1 no, 2 yes
inline bool avx2_chosen() {
  int chosen = g_avx2_chosen.load(std::memory_order_relaxed);
  if (chosen == 0) {
    chosen = choose_avx2() ? 2 : 1;
    g_avx2_chosen.store(chosen, std::memory_order_relaxed);
  }
  return chosen == 2;
}
#endif

// The chunk kernels over words read through a key's map (text.h): lengths
// are the words' in map's units, and a word's bytes those map gives them.
// key[0..n) is the map's own bytes.
int scalar_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map, bool transpositions);
#if WORDMATCH_BATCH
int batch_chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                          int count, std::uint8_t* distances, std::uint64_t* hits,
                          const MappedKey& map, bool transpositions);
#endif

// The chunk kernel the list searches call.
template <class Word>
int chunk_distances(const char* key, int n, int limit, const Word* words, int count,
                    std::uint8_t* distances, std::uint64_t* hits, bool transpositions) {
#if WORDMATCH_AVX2
  if (avx2_chosen()) {
    return avx2_chunk_distances(key, n, limit, words, count, distances, hits, transpositions);
  }
#endif
#if WORDMATCH_BATCH
  return batch_chunk_distances(key, n, limit, words, count, distances, hits, transpositions);
#else
  return scalar_chunk_distances(key, n, limit, words, count, distances, hits, transpositions);
#endif
}

// The chunk kernel the list search calls for words read through a map.
inline int chunk_distances(const char* key, int n, int limit, const std::string_view* words,
                           int count, std::uint8_t* distances, std::uint64_t* hits,
                           const MappedKey& map, bool transpositions) {
#if WORDMATCH_AVX2
  if (avx2_chosen()) {
    return avx2_chunk_distances(key, n, limit, words, count, distances, hits, map, transpositions);
  }
#endif
#if WORDMATCH_BATCH
  return batch_chunk_distances(key, n, limit, words, count, distances, hits, map, transpositions);
#else
  return scalar_chunk_distances(key, n, limit, words, count, distances, hits, map, transpositions);
#endif
}

// The kernels for many keys over one chunk of words: lay_out puts
// words[0..count), count <= CHUNK_WORDS, in columns, by length, once, in the
// room of LAYOUT_BYTES at layout, aligned to LAYOUT_ALIGN, that the caller
// gives; then key_distances over them for each key is what chunk_distances
// over the words gives, but that words shorter than n - below are no hits
// (below = limit for all). REQUIRES: as chunk_distances, below <= limit,
// and the same kernels chosen for both.
inline constexpr std::size_t LAYOUT_BYTES = 44 * 1024;
inline constexpr std::size_t LAYOUT_ALIGN = 64;
#if WORDMATCH_BATCH
void batch_lay_out(const std::string_view* words, int count, void* layout);
void batch_key_distances(const void* layout, const char* key, int n, int limit,
                         std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                         int below);
#endif
#if WORDMATCH_AVX2
void avx2_lay_out(const std::string_view* words, int count, void* layout);
void avx2_key_distances(const void* layout, const char* key, int n, int limit,
                        std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                        int below);
#endif
#if WORDMATCH_BATCH
inline void lay_out(const std::string_view* words, int count, void* layout) {
#if WORDMATCH_AVX2
  if (avx2_chosen()) return avx2_lay_out(words, count, layout);
#endif
  batch_lay_out(words, count, layout);
}
inline void key_distances(const void* layout, const char* key, int n, int limit,
                          std::uint8_t* distances, std::uint64_t* hits, bool transpositions,
                          int below) {
#if WORDMATCH_AVX2
  if (avx2_chosen()) {
    return avx2_key_distances(layout, key, n, limit, distances, hits, transpositions, below);
  }
#endif
  batch_key_distances(layout, key, n, limit, distances, hits, transpositions, below);
}
#endif

// Calls f(i) for each bit i set in hits[0..CHUNK_WORDS / 64), in order.
template <class F>
void for_each_hit(const std::uint64_t* hits, F f) {
  for (int word = 0; word < CHUNK_WORDS / 64; ++word) {
    for (std::uint64_t bits = hits[word]; bits != 0; bits &= bits - 1) {
      f(word * 64 + __builtin_ctzll(bits));
    }
  }
}

}  // namespace wordmatch::detail

#endif  // WORDMATCH_KERNEL_H_
