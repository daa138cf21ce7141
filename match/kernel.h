// SPDX-License-Identifier: MIT
// kernel.h: the distance kernels behind edit_distance, and the one the library uses.
//
// Both compute D(ls, lt), the Levenshtein distance between the first ls bytes
// of s and the first lt bytes of t, in one row of MAX_WORD_LEN + 1 cells in
// their own automatic storage, filled 0..MAX_WORD_LEN at every call. They read
// only s[0..ls) and t[0..lt) and keep nothing between calls.
// REQUIRES: 0 <= ls, lt <= MAX_WORD_LEN.
#ifndef WORDMATCH_KERNEL_H_
#define WORDMATCH_KERNEL_H_

#include <cstdint>

// The vector kernel is built where SSE2 is part of the target (every x86-64),
// unless the build asks for the portable row alone.
#if defined(__SSE2__) && !defined(WORDMATCH_PORTABLE)
#define WORDMATCH_WAVEFRONT 1
#else
#define WORDMATCH_WAVEFRONT 0
#endif

namespace wordmatch::detail {

// The row worked one pass at a time, one column after another: portable C++.
std::int16_t scalar_row_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);

#if WORDMATCH_WAVEFRONT
// Sixteen passes at once in the byte lanes of one SSE2 register.
std::int16_t wavefront_distance(const char* s, const char* t, std::int16_t ls, std::int16_t lt);
#endif

// The kernel the library's operations call.
inline std::int16_t kernel_distance(const char* s, const char* t, std::int16_t ls,
                                    std::int16_t lt) {
#if WORDMATCH_WAVEFRONT
  return wavefront_distance(s, t, ls, lt);
#else
  return scalar_row_distance(s, t, ls, lt);
#endif
}

}  // namespace wordmatch::detail

#endif  // WORDMATCH_KERNEL_H_
