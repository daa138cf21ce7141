// SPDX-License-Identifier: MIT
// peers.h: the distance routines the benchmarks put side by side, each on a Pair.
#ifndef BENCH_PEERS_H_
#define BENCH_PEERS_H_

#include <wordmatch/match.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel.h"
#include "pairs.h"
#include "test_words.h"

#ifdef HAVE_EDLIB
#include <edlib.h>
#endif

namespace bench {

// The library's own edit_distance: the kernel this build chose.
inline int library_distance(const Pair& p) {
  return wordmatch::edit_distance(p.s.data(), p.t.data(), testing_support::len16(p.s),
                                  testing_support::len16(p.t));
}

// The portable row, called directly.
inline int scalar_row_distance(const Pair& p) {
  return wordmatch::detail::scalar_row_distance(p.s.data(), p.t.data(), testing_support::len16(p.s),
                                                testing_support::len16(p.t));
}

#ifdef HAVE_EDLIB
// edlib's distance-only global alignment.
inline int edlib_distance(const Pair& p) {
  const EdlibAlignResult r =
      edlibAlign(p.s.data(), static_cast<int>(p.s.size()), p.t.data(), static_cast<int>(p.t.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const int d = r.editDistance;
  edlibFreeAlignResult(r);
  return d;
}
#endif

using Distance = int (*)(const Pair&);

struct Peer {
  const char* name;  // as the benchmarks and call_cost name it
  Distance distance;
};

inline constexpr Peer kPeers[] = {
    {"edit_distance", library_distance},
    {"scalar_row", scalar_row_distance},
#ifdef HAVE_EDLIB
    {"edlib", edlib_distance},
#endif
};

}  // namespace bench

#endif  // BENCH_PEERS_H_
