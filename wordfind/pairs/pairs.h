// SPDX-License-Identifier: MIT
// pairs/pairs.h: wordfind --pairs, every near pair of the lists read as one list:
// the entries that a reading tells apart, with their counts, and their pairs
// on threads, handed back in the library's order.
#ifndef WORDFIND_PAIRS_PAIRS_H_
#define WORDFIND_PAIRS_PAIRS_H_

#include <wordmatch/match.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "paths.h"
#include "words.h"

namespace wordfind {

// How the pairs of a list are searched.
struct PairSearch {
  std::int16_t limit = wordmatch::KEY_THRESHOLD;  // -d, or each pair's own
  wordmatch::Reading reading;
  unsigned jobs = 1;  // threads
  // A list of at least this many entries is searched through a WordIndex
  // when the limit is at most wordmatch::MAX_INDEX_BOUND; SIZE_MAX for never.
  std::size_t index_from = SIZE_MAX;
  // The first positions of a piece, at least: the library's blocks are of
  // 1024.
  std::size_t least_piece = 1024;
  // How a thread is started; empty for std::thread.
  std::function<std::thread(std::function<void()> body)> start;
};

// Hands every pair of words[0..count) within its limit to each(pairs, n),
// in the library's order (by first position, distance, second position),
// on one thread at a time, a piece of first positions after another. each
// returns false to stop. Returns whether every pair was handed. Throws what
// a thread threw (std::bad_alloc, or std::system_error when one cannot
// start).
bool list_pairs(const std::string_view* words, std::size_t count, const PairSearch& how,
                const std::function<bool(const wordmatch::Pair* pairs, std::size_t n)>& each);

// Whether words[0..count) hold a pair within its limit: the scan, on
// threads, stopped at the first pair found.
bool any_pair(const std::string_view* words, std::size_t count, const PairSearch& how);

// What a binary file's words do.
enum class PairsBinary { binary, text, without_match };

// How wordfind --pairs reads its lists and prints the pairs.
struct PairsOptions {
  PairSearch search;
  Entries entries;
  PairsBinary binary_files = PairsBinary::binary;
  bool with_filename = false;
  bool line_number = false;
  bool null = false;         // a NUL after the file's name, not ':'
  bool quiet = false;        // nothing printed; stops at the first pair
  bool no_messages = false;  // -s
};

// Reads every input of paths, in order, as one list, and prints its pairs
// to out as WORD1<TAB>WORD2<TAB>DISTANCE<TAB>COUNT1<TAB>COUNT2, each word
// with its place when asked, and errors to err. Returns 0 when a pair was
// printed (or a binary file matched), 1 when none was, 2 after an error.
int run_pairs(const std::vector<Path>& paths, const PairsOptions& options, std::FILE* out,
              std::FILE* err);

}  // namespace wordfind

#endif  // WORDFIND_PAIRS_PAIRS_H_
