// SPDX-License-Identifier: MIT
// list_pairs: the pairs of a word list (one word a line) within the words'
// own thresholds, beside the search they replace, every word a key of
// nearest_each_many over the whole list, its sink keeping nothing, which
// finds each pair twice and each word with itself.
//
//   list_pairs FILE ROUNDS
//       Runs each ROUNDS times and prints the median seconds of each, what
//       each found, and the pairs' share of the other's time.
//   list_pairs FILE pairs|each_many
//       One run of one, inside run_pairs() or run_each_many(), so that
//       callgrind --toggle-collect='*run_*' counts it alone.
#include <wordmatch/match.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "word_list.h"

namespace {

using bench::List;
using bench::load;

[[gnu::noinline]] std::size_t run_pairs(const List& list) {
  std::size_t found = 0;
  wordmatch::pairs_within(list.views.data(), list.views.size(), 0, wordmatch::KEY_THRESHOLD, {},
                          [&found](const wordmatch::Pair*, std::size_t n) { found += n; });
  return found;
}

[[gnu::noinline]] std::size_t run_each_many(const List& list) {
  std::vector<std::int16_t> limits;
  limits.reserve(list.views.size());
  for (const std::string_view w : list.views) {
    limits.push_back(wordmatch::search_limit(w, wordmatch::KEY_THRESHOLD));
  }
  std::size_t found = 0;
  wordmatch::nearest_each_many(list.views.data(), list.views.size(), limits.data(),
                               list.views.data(), list.views.size(), 0, {},
                               [&found](std::size_t, const wordmatch::Nearest*, std::size_t n,
                                        std::int16_t&) { found += n; });
  return found;
}

double median_seconds(std::size_t (*run)(const List&), const List& list, long rounds,
                      std::size_t& found) {
  std::vector<double> seconds;
  for (long r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    found = run(list);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  List list;
  if (argc != 3 || !load(argv[1], list)) {
    std::fprintf(stderr, "usage: list_pairs FILE ROUNDS | list_pairs FILE pairs|each_many\n");
    return 2;
  }
  if (std::strcmp(argv[2], "pairs") == 0) {
    std::printf("%zu words, %zu pairs\n", list.views.size(), run_pairs(list));
    return 0;
  }
  if (std::strcmp(argv[2], "each_many") == 0) {
    std::printf("%zu words, %zu found\n", list.views.size(), run_each_many(list));
    return 0;
  }
  char* end = nullptr;
  const long rounds = std::strtol(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0' || rounds <= 0) {
    std::fprintf(stderr, "list_pairs: %s is not a positive number\n", argv[2]);
    return 2;
  }
  std::size_t pairs = 0;
  std::size_t found = 0;
  const double p = median_seconds(run_pairs, list, rounds, pairs);
  const double e = median_seconds(run_each_many, list, rounds, found);
  std::printf("%zu words\npairs_within %.3f s, %zu pairs\nnearest_each_many %.3f s, %zu found\n",
              list.views.size(), p, pairs, e, found);
  std::printf("pairs / each_many: %.3f\n", p / e);
  return 0;
}
