// call_cost SHAPE PEER CALLS: makes CALLS distance calls on SHAPE's pairs
// (6x6, 10x10, 40x40, 3x10, or a length 1..40) with PEER (match or edlib),
// all inside run_calls(), so that callgrind --toggle-collect='run_calls*'
// counts the instructions of the calls alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "match.h"
#include "pairs.h"

#ifdef HAVE_EDLIB
#include <edlib.h>
#endif

namespace {

using bench::Pair;

[[gnu::noinline]] long run_calls(bool use_edlib, const std::vector<Pair>& pairs, long calls) {
  long sum = 0;
  for (long k = 0; k < calls; ++k) {
    const Pair& p = pairs[static_cast<std::size_t>(k) & (bench::kPairCount - 1)];
    if (!use_edlib) {
      sum += match::edit_distance(p.s.data(), p.t.data(), static_cast<std::int16_t>(p.s.size()),
                                  static_cast<std::int16_t>(p.t.size()));
    } else {
#ifdef HAVE_EDLIB
      const EdlibAlignResult r = edlibAlign(
          p.s.data(), static_cast<int>(p.s.size()), p.t.data(), static_cast<int>(p.t.size()),
          edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
      sum += r.editDistance;
      edlibFreeAlignResult(r);
#endif
    }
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
    std::fprintf(stderr, "usage: call_cost SHAPE match|edlib CALLS\n");
    return 2;
  }
  std::vector<Pair> pairs;
  for (const bench::Shape& shape : bench::kShapes) {
    if (std::strcmp(argv[1], shape.name) == 0) pairs = bench::make_pairs(shape);
  }
  if (pairs.empty()) {
    const long n = parse_number(argv[1], 1, match::MAX_WORD_LEN);
    if (n < 0) {
      std::fprintf(stderr, "call_cost: unknown shape %s\n", argv[1]);
      return 2;
    }
    pairs = bench::make_length_pairs(static_cast<int>(n));
  }
  const bool use_edlib = std::strcmp(argv[2], "edlib") == 0;
#ifndef HAVE_EDLIB
  if (use_edlib) {
    std::fprintf(stderr, "call_cost: built without edlib\n");
    return 2;
  }
#endif
  const long calls = parse_number(argv[3], 1, 1L << 40);
  if (calls < 0) {
    std::fprintf(stderr, "call_cost: CALLS must be a positive number\n");
    return 2;
  }
  std::printf("%ld\n", run_calls(use_edlib, pairs, calls));
  return 0;
}
