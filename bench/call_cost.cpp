// SPDX-License-Identifier: MIT
// call_cost SHAPE PEER CALLS: makes CALLS distance calls on SHAPE's pairs
// (6x6, 10x10, 40x40, 3x10, or a length 1..40) with PEER (edit_distance,
// scalar_row or edlib), all inside run_calls(), so that callgrind
// --toggle-collect='*run_calls*' counts the instructions of the calls alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pairs.h"
#include "peers.h"

namespace {

using bench::Pair;

template <bench::Distance distance>
[[gnu::noinline]] long run_calls(const std::vector<Pair>& pairs, long calls) {
  long sum = 0;
  for (long k = 0; k < calls; ++k) {
    sum += distance(pairs[static_cast<std::size_t>(k) & (bench::kPairCount - 1)]);
  }
  return sum;
}

// A whole number in [low, high], or -1.
long parse_number(const char* text, long low, long high) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && n >= low && n <= high ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: call_cost SHAPE PEER CALLS\n");
    return 2;
  }
  std::vector<Pair> pairs;
  for (const bench::Shape& shape : bench::kShapes) {
    if (std::strcmp(argv[1], shape.name) == 0) pairs = bench::make_pairs(shape);
  }
  if (pairs.empty()) {
    const long n = parse_number(argv[1], 1, wordmatch::MAX_WORD_LEN);
    if (n < 0) {
      std::fprintf(stderr, "call_cost: unknown shape %s\n", argv[1]);
      return 2;
    }
    pairs = bench::make_length_pairs(static_cast<int>(n));
  }
  const long calls = parse_number(argv[3], 1, 1000000000L);
  if (calls < 0) {
    std::fprintf(stderr, "call_cost: CALLS must be a positive number\n");
    return 2;
  }
  // One instantiation of run_calls per peer, each calling its peer directly.
  long sum = -1;
  if (std::strcmp(argv[2], "edit_distance") == 0) {
    sum = run_calls<bench::library_distance>(pairs, calls);
  } else if (std::strcmp(argv[2], "scalar_row") == 0) {
    sum = run_calls<bench::scalar_row_distance>(pairs, calls);
#ifdef HAVE_EDLIB
  } else if (std::strcmp(argv[2], "edlib") == 0) {
    sum = run_calls<bench::edlib_distance>(pairs, calls);
#endif
  } else {
    std::fprintf(stderr, "call_cost: no peer %s in this build\n", argv[2]);
    return 2;
  }
  std::printf("%ld\n", sum);
  return 0;
}
