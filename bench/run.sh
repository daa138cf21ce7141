#!/usr/bin/env bash
# Measures the programs and the library and writes the figures that
# BENCHMARKS.md shows into build/bench/:
#   figures.md           whole-process instruction counts (callgrind), wall-time
#                        ratios (hyperfine), per-call instruction counts of
#                        edit_distance and edlib, the benchmark's medians
#   by_length.csv, .svg  edit_distance and edlib time against word length 1..40
# Usage: bench/run.sh [--quick]   (--quick: short runs, for a smoke test)
# Needs: valgrind, hyperfine, gnuplot (gnuplot-nox), libbenchmark-dev, and
# libedlib-dev for the peer.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[ "${1:-}" = "--quick" ] && quick=true
if $quick; then
  min_time=0.01 repetitions=2 runs=5 calls=200
else
  min_time=0.2 repetitions=3 runs=300 calls=5000
fi

for tool in valgrind hyperfine gnuplot; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=build/release
out=build/bench
mkdir -p "$out"
[ -x "$bin/bench/match_bench" ] || { echo "bench: Google Benchmark was not found" >&2; exit 1; }

# Instructions that callgrind counts for a command; valgrind options such as
# --toggle-collect may come first. The same count on every run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ { print $NF }'
}
# Instructions of one distance call: CALLS calls counted inside run_calls().
per_call() {
  local total
  total=$(instructions --toggle-collect='*run_calls*' "$bin/bench/call_cost" "$1" "$2" "$calls")
  echo $((total / calls))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

noop_ir=$(instructions "$bin/bench/noop")
namescan_ir=$(instructions "$bin/namescan/namescan")
wordgap_ir=$(instructions "$bin/wordgap/wordgap" CANDLE HANDLE)

hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/hyperfine.json" \
  "$bin/bench/noop" "$bin/namescan/namescan" "$bin/wordgap/wordgap CANDLE HANDLE" >"$out/hyperfine.txt"
# Mean seconds of each command, in the order given.
mapfile -t means < <(grep -o '"mean": *[0-9.e-]*' "$out/hyperfine.json" | awk '{ print $2 }')

have_edlib=false
"$bin/bench/call_cost" 6x6 edlib 1 >/dev/null 2>&1 && have_edlib=true

"$bin/bench/match_bench" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$out/bench.csv" 2>/dev/null
# Median real time in ns of a benchmark, by name.
median() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.1f", $3 }' "$out/bench.csv"; }

{
  echo "## Whole process (Release, g++)"
  echo
  echo "| run | instructions | ratio to no-op | wall time, mean | ratio to no-op |"
  echo "|---|---:|---:|---:|---:|"
  printf '| no-op (prints one line) | %s | 1.000 | %.0f µs | 1.000 |\n' "$noop_ir" \
    "$(awk -v s="${means[0]}" 'BEGIN { print s * 1e6 }')"
  printf '| `namescan` | %s | %s | %.0f µs | %s |\n' "$namescan_ir" "$(ratio "$namescan_ir" "$noop_ir")" \
    "$(awk -v s="${means[1]}" 'BEGIN { print s * 1e6 }')" "$(ratio "${means[1]}" "${means[0]}")"
  printf '| `wordgap CANDLE HANDLE` | %s | %s | %.0f µs | %s |\n' "$wordgap_ir" \
    "$(ratio "$wordgap_ir" "$noop_ir")" "$(awk -v s="${means[2]}" 'BEGIN { print s * 1e6 }')" \
    "$(ratio "${means[2]}" "${means[0]}")"
  echo
  echo "## One distance call"
  echo
  if $have_edlib; then
    echo "| pair shape | edit_distance instructions | per cell | edlib instructions | ratio | edit_distance median | edlib median | ratio |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  else
    echo "| pair shape | edit_distance instructions | per cell | edit_distance median |"
    echo "|---|---:|---:|---:|"
  fi
  for shape in 6x6 10x10 40x40 3x10; do
    cells=$(( ${shape%x*} * ${shape#*x} ))
    ours=$(per_call "$shape" match)
    ours_ns=$(median "edit_distance/$shape")
    if $have_edlib; then
      peer=$(per_call "$shape" edlib)
      peer_ns=$(median "edlib/$shape")
      printf '| %s | %s | %s | %s | %s | %s ns | %s ns | %s |\n' "$shape" "$ours" \
        "$(ratio "$ours" "$cells")" "$peer" "$(ratio "$ours" "$peer")" "$ours_ns" "$peer_ns" \
        "$(ratio "$ours_ns" "$peer_ns")"
    else
      printf '| %s | %s | %s | %s ns |\n' "$shape" "$ours" "$(ratio "$ours" "$cells")" "$ours_ns"
    fi
  done
  echo
  echo "## Library benchmarks (medians)"
  echo
  echo "| benchmark | median |"
  echo "|---|---:|"
  for name in words_alike/6x6 best_matches/name_list report/name_list; do
    printf '| %s | %s ns |\n' "$name" "$(median "$name")"
  done
} >"$out/figures.md"

# Time against length, from the benchmark's own output.
awk -F, '
  function length_of(name) { match(name, /\/[0-9]+_/); return substr(name, RSTART + 1, RLENGTH - 2) + 0 }
  /^"edit_distance_by_length\/[0-9]+_median"/ { ours[length_of($1)] = $3 }
  /^"edlib_by_length\/[0-9]+_median"/ { peer[length_of($1)] = $3 }
  END {
    print "length,edit_distance_ns,edlib_ns"
    for (n = 1; n <= 40; n++) print n "," ours[n] "," (n in peer ? peer[n] : "")
  }' "$out/bench.csv" >"$out/by_length.csv"
gnuplot -e "data='$out/by_length.csv'; out='$out/by_length.svg'" bench/by_length.gp

cat "$out/figures.md"
echo
echo "bench: wrote $out/figures.md, $out/by_length.csv and $out/by_length.svg"
