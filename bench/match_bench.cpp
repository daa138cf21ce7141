// Benchmarks of the library, the report and, when found, edlib on the same pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "match.h"
#include "name_list.h"
#include "pairs.h"
#include "report.h"

#ifdef HAVE_EDLIB
#include <edlib.h>
#endif

namespace {

using bench::Pair;

int ours(const Pair& p) {
  return match::edit_distance(p.s.data(), p.t.data(), static_cast<std::int16_t>(p.s.size()),
                              static_cast<std::int16_t>(p.t.size()));
}

#ifdef HAVE_EDLIB
int edlib(const Pair& p) {
  const EdlibAlignResult r =
      edlibAlign(p.s.data(), static_cast<int>(p.s.size()), p.t.data(), static_cast<int>(p.t.size()),
                 edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_DISTANCE, nullptr, 0));
  const int d = r.editDistance;
  edlibFreeAlignResult(r);
  return d;
}
#endif

template <int (*Distance)(const Pair&)>
void cycle(benchmark::State& state, const std::vector<Pair>& pairs) {
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Distance(pairs[k++ & (bench::kPairCount - 1)]));
  }
  state.SetItemsProcessed(state.iterations());
}

template <int (*Distance)(const Pair&)>
void BM_Shape(benchmark::State& state, const bench::Shape& shape) {
  cycle<Distance>(state, bench::make_pairs(shape));
}

template <int (*Distance)(const Pair&)>
void BM_Length(benchmark::State& state) {
  cycle<Distance>(state, bench::make_length_pairs(static_cast<int>(state.range(0))));
}

void BM_WordsAlike(benchmark::State& state) {
  const auto pairs = bench::make_pairs(bench::kShapes[0]);
  std::size_t k = 0;
  for (auto _ : state) {
    const Pair& p = pairs[k++ & (bench::kPairCount - 1)];
    std::int16_t threshold = 0;
    std::int16_t distance = 0;
    benchmark::DoNotOptimize(match::words_alike(p.s.c_str(), p.t.c_str(), threshold, distance));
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
      benchmark::DoNotOptimize(match::best_matches(namescan::name_list[i], namescan::name_list,
                                                   words, distances, namescan::MATCH_SLOTS,
                                                   threshold));
    }
    benchmark::ClobberMemory();
  }
}

void BM_Report(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(namescan::write_report(namescan::name_list, null));
  }
  std::fclose(null);
}

void register_benchmarks() {
  for (const bench::Shape& shape : bench::kShapes) {
    benchmark::RegisterBenchmark((std::string("edit_distance/") + shape.name).c_str(),
                                 BM_Shape<ours>, shape);
#ifdef HAVE_EDLIB
    benchmark::RegisterBenchmark((std::string("edlib/") + shape.name).c_str(), BM_Shape<edlib>,
                                 shape);
#endif
  }
  benchmark::RegisterBenchmark("edit_distance_by_length", BM_Length<ours>)->DenseRange(1, 40);
#ifdef HAVE_EDLIB
  benchmark::RegisterBenchmark("edlib_by_length", BM_Length<edlib>)->DenseRange(1, 40);
#endif
  benchmark::RegisterBenchmark("words_alike/6x6", BM_WordsAlike);
  benchmark::RegisterBenchmark("best_matches/name_list", BM_BestMatchesNameList);
  benchmark::RegisterBenchmark("report/name_list", BM_Report);
}

// The peer is only worth comparing with if it computes the same distances.
bool peers_agree() {
#ifdef HAVE_EDLIB
  for (const bench::Shape& shape : bench::kShapes) {
    for (const Pair& p : bench::make_pairs(shape)) {
      if (ours(p) != edlib(p)) {
        std::fprintf(stderr, "edlib disagrees on %s / %s: %d vs %d\n", p.s.c_str(), p.t.c_str(),
                     ours(p), edlib(p));
        return false;
      }
    }
  }
#endif
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!peers_agree()) return EXIT_FAILURE;
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
