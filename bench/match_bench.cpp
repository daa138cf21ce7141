// SPDX-License-Identifier: MIT
// Benchmarks of the library, its portable row, the report and, when found,
// edlib, all on the same pairs.
#include <benchmark/benchmark.h>
#include <wordmatch/match.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "name_list.h"
#include "pairs.h"
#include "peers.h"
#include "report.h"

namespace {

using bench::Pair;

// The mask stands in for a modulo: after index 63, k = 64 gives 64 & 63 = 0 and the walk starts
// over. It holds only while pairs has kPairCount elements and that count is a power of two.
void cycle(benchmark::State& state, bench::Distance distance, const std::vector<Pair>& pairs) {
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(distance(pairs[k++ & (bench::kPairCount - 1)]));
  }
  state.SetItemsProcessed(state.iterations());
}

// The pairs are made in the argument, so their cost falls before the timed loop, and the temporary
// vector lives until cycle returns.
void BM_Shape(benchmark::State& state, bench::Distance distance, const bench::Shape& shape) {
  cycle(state, distance, bench::make_pairs(shape));
}

// The word length comes from the DenseRange set at registration, one run for each N.
void BM_Length(benchmark::State& state, bench::Distance distance) {
  cycle(state, distance, bench::make_length_pairs(static_cast<int>(state.range(0))));
}

void BM_WordsAlike(benchmark::State& state) {
  const auto pairs = bench::make_pairs(bench::kShapes[0]);
  std::size_t k = 0;
  for (auto _ : state) {
    const Pair& p = pairs[k++ & (bench::kPairCount - 1)];
    // Both are written through references by the call; fresh ones each round keep a result from
    // carrying over.
    std::int16_t threshold = 0;
    std::int16_t distance = 0;
    benchmark::DoNotOptimize(wordmatch::words_alike(p.s.c_str(), p.t.c_str(), threshold, distance));
    benchmark::DoNotOptimize(distance);
  }
}

// Every built-in name searched in name_list, as the report does.
void BM_BestMatchesNameList(benchmark::State& state) {
  const char* words[namescan::MATCH_SLOTS];
  std::int16_t distances[namescan::MATCH_SLOTS];
  std::int16_t threshold = 0;
  for (auto _ : state) {
    for (int i = 0; i < namescan::NAME_COUNT; ++i) {
      // One iteration is a whole pass of NAME_COUNT searches, so the time shown is for the pass
      // and not for one search.
      benchmark::DoNotOptimize(wordmatch::best_matches(namescan::name_list[i], namescan::name_list,
                                                       words, distances, namescan::MATCH_SLOTS,
                                                       threshold));
    }
    // Makes the compiler take the result arrays as read, so that writes to them count as needed
    // work.
    benchmark::ClobberMemory();
  }
}

void BM_Report(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) {
    // The error marks the run as failed, and the return keeps the loop from writing to a null
    // stream.
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(namescan::write_report(namescan::name_list, null));
  }
  std::fclose(null);
}

// PEER/SHAPE for the four shapes and PEER_by_length/N for N = 1..40.
void register_benchmarks() {
  for (const bench::Peer& peer : bench::kPeers) {
    for (const bench::Shape& shape : bench::kShapes) {
      // Gives names such as edit_distance/6x6 or scalar_row/3x10, which a filter on the command
      // line can pick.
      benchmark::RegisterBenchmark((std::string(peer.name) + "/" + shape.name).c_str(), BM_Shape,
                                   peer.distance, shape);
    }
    benchmark::RegisterBenchmark((std::string(peer.name) + "_by_length").c_str(), BM_Length,
                                 peer.distance)
        ->DenseRange(1, wordmatch::MAX_WORD_LEN);
  }
  benchmark::RegisterBenchmark("words_alike/6x6", BM_WordsAlike);
  benchmark::RegisterBenchmark("best_matches/name_list", BM_BestMatchesNameList);
  benchmark::RegisterBenchmark("report/name_list", BM_Report);
}

// The peers are only worth comparing if they compute the same distances.
bool peers_agree() {
  // Stops at the first pair that differs. It covers the pairs of kShapes, not those of
  // make_length_pairs.
  for (const bench::Shape& shape : bench::kShapes) {
    for (const Pair& p : bench::make_pairs(shape)) {
      const int ours = bench::library_distance(p);
      // kPeers[0] is edit_distance itself.
      for (const bench::Peer& peer : std::span(bench::kPeers).subspan(1)) {
        if (peer.distance(p) != ours) {
          std::fprintf(stderr, "%s disagrees on %s / %s: %d, not %d\n", peer.name, p.s.c_str(),
                       p.t.c_str(), peer.distance(p), ours);
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs ahead of everything else, so a disagreement ends the program before a single figure is
  // printed.
  if (!peers_agree()) return EXIT_FAILURE;
  register_benchmarks();
  // Initialize takes the flags it knows out of argv; what remains is what the next call reports as
  // unrecognized.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
