#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the programs and the library and writes the figures that
# BENCHMARKS.md shows into build/bench/ (under $BENCH_BUILDS, which is build
# by default, as are the builds the script makes):
#   figures.md           whole-process instruction counts (callgrind), wall-time
#                        ratios (hyperfine), per-call instruction counts and
#                        medians of edit_distance (the kernel the build chose),
#                        the portable scalar row and edlib side by side
#   by_length.csv, .svg  their time against word length 1..40
#   by_size.csv, .svg    wordfind and its peers against list size
#   by_keys.csv, .svg    wordfind -f against a run a key, 1 to 10,000 keys
# Usage: bench/run.sh [--quick]   (--quick: short runs, for a smoke test)
#        BENCH_BUILDS=DIR bench/run.sh ...   (builds and figures under DIR)
# Needs: valgrind, hyperfine, gnuplot (gnuplot-nox), libbenchmark-dev,
# libedlib-dev for the peer, wamerican, wngerman, wukrainian, wbritish-huge
# and wfrench (the four lists merged of the pairs and indexes), unicode-data
# (the names of UnicodeData.txt), ugrep, tre-agrep, python3-levenshtein,
# python3-edlib, time, util-linux (taskset), base-files (the GPL-3 text),
# and g++-aarch64-linux-gnu for the AArch64 step counts. A full run also
# builds wordfind at 35348c0 in build/bench-35348c0 and at 27b37d4 in
# build/bench-27b37d4, and list_cost at da91ebc in build/bench-da91ebc (git
# worktrees).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
[ "${1:-}" = "--quick" ] && quick=true
if $quick; then
  min_time=0.01 repetitions=2 runs=5 calls=200 typo_keys=20 typo_rounds=1
  big_words=20000 tool_runs=2 slow_runs=1 line_mib=30 many_keys=20000 all_words=1048576
else
  min_time=0.2 repetitions=3 runs=300 calls=5000 typo_keys=1000 typo_rounds=5
  big_words=10000000 tool_runs=20 slow_runs=3 line_mib=300 many_keys=1000000 all_words=16777216
fi

for tool in valgrind hyperfine gnuplot ugrep tre-agrep /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
for list in american-english:wamerican british-english-huge:wbritish-huge ngerman:wngerman \
  french:wfrench; do
  [ -r "/usr/share/dict/${list%%:*}" ] ||
    { echo "bench: /usr/share/dict/${list%%:*} is missing (package ${list#*:})" >&2; exit 1; }
done

builds=${BENCH_BUILDS:-build}
bin=$builds/release
cmake --preset release -B "$bin" >/dev/null
cmake --build "$bin" -j 8 >/dev/null
# The same programs without the hardening flags, for what those cost.
plain=$builds/bench-unhardened
cmake --preset release -B "$plain" -DWORDMATCH_HARDEN=OFF -DWORDMATCH_BUILD_TESTS=OFF \
  -DWORDMATCH_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$plain" --target namescan wordgap >/dev/null
out=$builds/bench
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
plain_namescan_ir=$(instructions "$plain/namescan/namescan")
plain_wordgap_ir=$(instructions "$plain/wordgap/wordgap" CANDLE HANDLE)

# The list searches on Debian's wamerican list.
words=/usr/share/dict/american-english
[ -r "$words" ] || { echo "bench: $words is missing (package wamerican)" >&2; exit 1; }
searches=(nearest_words nearest_words_whole best_matches one_call_per_entry)
# Searches a count; one in a quick run, whose counts only show the script works.
list_calls=3
$quick && list_calls=1
# per_entry SEARCH KEY [VECTORS]: instructions per entry, on the kernels that
# WORDMATCH_VECTORS=VECTORS chooses (by default those the CPU chooses).
per_entry() { per_entry_of "$bin/bench/list_cost" "$@"; }
# per_entry_of LIST_COST SEARCH KEY [VECTORS]: the same of another build's
# list_cost. With entry_digits set, to that many decimals, else to one.
per_entry_of() {
  local total
  total=$(WORDMATCH_VECTORS=${4:-} instructions --toggle-collect='*run_searches*' \
    "$1" "$words" "$2" "$3" "$list_calls")
  awk -v t="$total" -v c="$list_calls" -v n="$(wc -l <"$words")" -v d="${entry_digits:-1}" \
    'BEGIN { printf "%.*f", d, t / c / n }'
}
"$bin/bench/list_cost" "$words" --typos "$typo_keys" "$typo_rounds" >"$out/typos.txt"
# Unicode's character names, a line each, many over 40 characters; names of
# more than 40 with one edit each as keys, on their first 40 and whole.
names=$out/names.txt
unicode_data=/usr/share/unicode/UnicodeData.txt
[ -r "$unicode_data" ] || { echo "bench: $unicode_data is missing (package unicode-data)" >&2; exit 1; }
cut -d';' -f2 "$unicode_data" | grep -v '^<' >"$names"
long_keys=$(( typo_keys < 200 ? typo_keys : 200 ))
"$bin/bench/list_cost" "$names" --long-typos "$long_keys" "$typo_rounds" >"$out/long-typos.txt"
declare -A typo_seconds
while read -r search seconds _; do typo_seconds[$search]=$seconds; done <"$out/typos.txt"
long_share=$(awk '{ s[$1] = $2 } END { printf "%.3f", s["nearest_words_whole"] / s["nearest_words"] }' \
  "$out/long-typos.txt")

# Timings of one thread run on one CPU, the first this process may use.
cpu=$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')
pinned() { taskset -c "$cpu" "$@"; }
# Long pairs, whole, in bytes: word_distance beside edlib's global distance,
# and with transpositions beside without, in interleaved rounds
# (bench/long_pairs.cpp): near pairs, the GPL's text cut to length against
# itself with one edit in 20, and far pairs, random letters. A quick run
# takes one round of the shorter pairs.
gpl=/usr/share/common-licenses/GPL-3
[ -r "$gpl" ] || { echo "bench: $gpl is missing (package base-files)" >&2; exit 1; }
all_pairs=(near:1000 near:10000 near:35000 far:1000 far:10000)
if $quick; then
  pair_rounds=1 long_pairs=(near:1000 near:10000 far:1000) python_rounds=3 osa_keys=(recieve)
else
  pair_rounds=15 long_pairs=("${all_pairs[@]}") python_rounds=51 osa_keys=(recieve definately cat)
fi
# long_pairs is built only with edlib.
: >"$out/long-pairs.txt"
if [ -x "$bin/bench/long_pairs" ]; then
  pinned "$bin/bench/long_pairs" "$gpl" "$pair_rounds" "${long_pairs[@]}" >"$out/long-pairs.txt"
fi
declare -A edlib_share osa_share
while read -r pair ours edlib osa _; do
  edlib_share[$pair]=$(ratio "$ours" "$edlib")
  osa_share[$pair]=$(ratio "$osa" "$ours")
done <"$out/long-pairs.txt"
# The list search with transpositions against without, instructions per
# entry, and without against the tree before transpositions came, da91ebc
# (full runs alone, from a worktree of its own).
declare -A lev_ir osa_ir base_ir
for key in "${osa_keys[@]}"; do
  lev_ir[$key]=$(entry_digits=2 per_entry nearest_words "$key")
  osa_ir[$key]=$(entry_digits=2 per_entry nearest_words_transpositions "$key")
done
if ! $quick; then
  base=$builds/bench-da91ebc
  [ -d "$base/src" ] || git worktree add --detach "$base/src" da91ebc >/dev/null
  cmake --preset release -S "$base/src" -B "$base/build" -DWORDMATCH_BUILD_TESTS=OFF >/dev/null
  cmake --build "$base/build" --target list_cost >/dev/null
  for key in "${osa_keys[@]}"; do
    base_ir[$key]=$(entry_digits=2 per_entry_of "$base/build/bench/list_cost" nearest_words "$key")
  done
fi

# The frames on the path of a list search, in a build that reports them.
stack=$builds/bench-stack
cmake --preset release -B "$stack" -DCMAKE_CXX_FLAGS=-fstack-usage -DWORDMATCH_BUILD_TESTS=OFF \
  -DWORDMATCH_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$stack" --target wordmatch >/dev/null
# Each frame on the path, for the SSE2 kernels (NEON's on ARM64) and for the
# AVX2 ones: a frame is the largest of its instances on that path, and
# functions of no instruction set count on both. The chunk kernel has a
# smaller frame for limits up to 11, every key's own threshold, than for more.
frames=(nearest_words search_list run_full_bucket run_batch sweep 'transpose[a-z_]*')
frame_bytes() { # FRAME OTHER-PATH [FILTER]
  # The frame's name is matched before its template arguments, which may
  # name other functions; the path and the filter anywhere.
  find "$stack"/match/CMakeFiles -name '*.su' -exec cat {} + |
    awk -F'\t' -v frame="::$1[(<]" -v other="$2" -v filter="${3:-}" '
      { name = $1; sub(/ \[with .*/, "", name) }
      name ~ frame && $0 !~ other && index($0, filter) > 0 { print $2 }' |
    sort -n | tail -n 1
}
{
  echo "| frame | SSE2 | AVX2 |"
  echo "|---|---:|---:|"
  printf '| `best_matches` | %s | %s |\n' "$(frame_bytes best_matches Avx2)" "$(frame_bytes best_matches Sse2)"
  sse2_total=0 avx2_total=0
  for frame in batch_chunk_distances avx2_chunk_distances "${frames[@]}"; do
    sse2=$(frame_bytes "$frame" Avx2)
    avx2=$(frame_bytes "$frame" Sse2)
    [ "$frame" = avx2_chunk_distances ] && sse2=0
    [ "$frame" = batch_chunk_distances ] && avx2=0
    printf '| `%s` | %s | %s |\n' "$frame" "${sse2:-0}" "${avx2:-0}"
    sse2_total=$((sse2_total + ${sse2:-0}))
    avx2_total=$((avx2_total + ${avx2:-0}))
  done
  for lengths in 23 41; do
    sse2=$(frame_bytes chunk_distances_over Avx2 "kLengths = $lengths")
    avx2=$(frame_bytes chunk_distances_over Sse2 "kLengths = $lengths")
    printf '| `chunk_distances_over`, %s lengths | %s | %s |\n' "$lengths" "${sse2:-0}" "${avx2:-0}"
    eval "sse2_$lengths=${sse2:-0} avx2_$lengths=${avx2:-0}"
  done
  printf '| nearest_words and all it calls, at the deepest (at most), limits up to 11 | %s | %s |\n' \
    "$((sse2_total + sse2_23))" "$((avx2_total + avx2_23))"
  printf '| the same, limits of 12 to 40 | %s | %s |\n' "$((sse2_total + sse2_41))" "$((avx2_total + avx2_41))"
  # The readings that recode a chunk (characters, folding, a cut below 40)
  # and many keys at once, in frames of their own, keep the chunk's room on
  # the heap; whole words of bytes, the chunk's own search, and the sinks'.
  for frame in search_chunks search_each_chunk lay_out key_distances search_whole_bytes \
    search_chunk nearest_each nearest_each_many; do
    printf '| `%s` | %s | %s |\n' "$frame" "$(frame_bytes "$frame" Avx2)" "$(frame_bytes "$frame" Sse2)"
  done
} >"$out/stack.md"

# wordfind beside the peers, whole processes. means FILE: the mean seconds
# of each command of a hyperfine JSON export, in order.
means_of() { grep -o '"mean": *[0-9.e-]*' "$1" | awk '{ print $2 }'; }
wordfind=$bin/wordfind/wordfind
peer() { /usr/bin/python3 bench/levenshtein_peer.py "$@"; }
threshold_of() { echo $(((${#1} + 2) / 4 + 1)); }
# The threshold of a key of UTF-8 text, in characters whatever the locale.
chars_threshold_of() { echo $((($(printf %s "$1" | LC_ALL=C.UTF-8 wc -m) + 2) / 4 + 1)); }
# wordfind_rows RUNS LIST KEYS...: a row per key: wordfind, ugrep, tre-agrep
# and the python loop, the mean of each and wordfind's share of the fastest peer.
wordfind_rows() {
  local runs=$1 list=$2 key t json fastest
  shift 2
  for key in "$@"; do
    t=$(threshold_of "$key")
    echo "$key" >"$out/key.txt"
    json=$out/hyperfine-$key-$(basename "$list").json
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$json" \
      "$wordfind $key $list" "ugrep -x -Z$t $key $list" "tre-agrep -E $t ^$key\$ $list" \
      "/usr/bin/python3 bench/levenshtein_peer.py search 10 $out/key.txt $list" \
      "env WORDMATCH_VECTORS=sse2 $wordfind $key $list" >/dev/null
    mapfile -t m < <(means_of "$json")
    fastest=$(printf '%s\n' "${m[@]:1:3}" | sort -g | head -n 1)
    ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1e3 }'; }
    printf '| %s | %s ms | %s ms | %s ms | %s ms | %s ms | %s |\n' "$key" "$(ms "${m[0]}")" \
      "$(ms "${m[4]}")" "$(ms "${m[1]}")" "$(ms "${m[2]}")" "$(ms "${m[3]}")" \
      "$(ratio "${m[0]}" "$fastest")"
  done
}
big=$out/list-$big_words.txt
[ -s "$big" ] || peer edits "$words" "$big_words" 10 >"$big"
peer edits "$words" 200 200 >"$out/keys200.txt"
wordfind_small=$(wordfind_rows "$tool_runs" "$words" recieve definately cat)
wordfind_big=$(wordfind_rows "$slow_runs" "$big" definately)
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ { print $NF }'; }
big_rss=$(peak_kib "$wordfind" definately "$big")
big_ugrep_rss=$(peak_kib ugrep -x -Z4 definately "$big")
big_python_rss=$(peak_kib /usr/bin/python3 bench/levenshtein_peer.py search 10 "$out/key.txt" "$big")
hyperfine -N --warmup 1 --runs "$slow_runs" --export-json "$out/hyperfine-keys.json" \
  "$wordfind -f $out/keys200.txt $words" "$wordfind -j 1 -f $out/keys200.txt $words" \
  "/usr/bin/python3 bench/levenshtein_peer.py search 10 $out/keys200.txt $words" >/dev/null
mapfile -t keys_means < <(means_of "$out/hyperfine-keys.json")
# One key over lists of 10^4 words and up: wordfind and the peers that keep
# up, each list the first words of the 10^7.
{
  echo "words,wordfind,wordfind_sse2,ugrep,tre_agrep"
  for size in 10000 100000 1000000 "$big_words"; do
    [ "$size" -le "$big_words" ] || continue
    head -n "$size" "$big" >"$out/list-head.txt"
    hyperfine -N --warmup 1 --runs "$slow_runs" --export-json "$out/hyperfine-size.json" \
      "$wordfind definately $out/list-head.txt" \
      "env WORDMATCH_VECTORS=sse2 $wordfind definately $out/list-head.txt" \
      "ugrep -x -Z4 definately $out/list-head.txt" \
      "tre-agrep -E 4 ^definately\$ $out/list-head.txt" >/dev/null
    printf '%s' "$size"
    means_of "$out/hyperfine-size.json" | while read -r mean; do printf ',%s' "$mean"; done
    echo
  done
} >"$out/by_size.csv"
gnuplot -e "data='$out/by_size.csv'; out='$out/by_size.svg'" bench/by_size.gp

# Characters against bytes: whole-process instructions of wordfind -j 1 in
# C.UTF-8 against C, and with -i against without, for an English key over
# wamerican (nearly all ASCII) and a German key over wngerman.
german=/usr/share/dict/ngerman
[ -r "$german" ] || { echo "bench: $german is missing (package wngerman)" >&2; exit 1; }
german_key=Müdigkiet
text_ir() { LC_ALL=$1 instructions "$wordfind" -j 1 "${@:2}"; }
en_c=$(text_ir C recieve "$words")
en_u=$(text_ir C.UTF-8 recieve "$words")
en_i=$(text_ir C.UTF-8 -i recieve "$words")
de_c=$(text_ir C "$german_key" "$german")
de_u=$(text_ir C.UTF-8 "$german_key" "$german")
de_i=$(text_ir C.UTF-8 -i "$german_key" "$german")
# The German key beside its peers in C.UTF-8, all counting characters; the
# python loop on str must print what wordfind prints.
echo "$german_key" >"$out/german-key.txt"
LC_ALL=C.UTF-8 "$wordfind" -f "$out/german-key.txt" "$german" >"$out/german-wordfind.txt"
/usr/bin/python3 bench/levenshtein_peer.py search-str 10 "$out/german-key.txt" "$german" \
  >"$out/german-python.txt"
cmp "$out/german-wordfind.txt" "$out/german-python.txt" ||
  { echo "bench: wordfind and the python loop on str differ" >&2; exit 1; }
german_t=$(chars_threshold_of "$german_key")
LC_ALL=C.UTF-8 hyperfine -N --warmup 1 --runs "$tool_runs" --export-json "$out/hyperfine-german.json" \
  "$wordfind $german_key $german" "ugrep -x -Z$german_t $german_key $german" \
  "tre-agrep -E $german_t ^$german_key\$ $german" \
  "/usr/bin/python3 bench/levenshtein_peer.py search-str 10 $out/german-key.txt $german" >/dev/null
mapfile -t german_means < <(means_of "$out/hyperfine-german.json")

# The Python module, in one process, against a python-Levenshtein loop.
if [ -d "$bin/python/wordmatch" ]; then
  awk 'length > 40' "$names" >"$out/names-over-40.txt"
  peer edits "$out/names-over-40.txt" "$long_keys" 27 >"$out/long-names.txt"
  PYTHONPATH=$bin/python /usr/bin/python3 bench/python_cost.py "$words" "$out/keys200.txt" \
    "$tool_runs" "$names" "$out/long-names.txt" >"$out/python.md"
  # wordmatch.distance beside python-Levenshtein and edlib, one CPU.
  PYTHONPATH=$bin/python pinned /usr/bin/python3 bench/python_cost.py --distance "$gpl" 5000 \
    "$python_rounds" >"$out/python-distance.md"
  # A list read from its file in C++ against the same read and split in Python.
  PYTHONPATH=$bin/python /usr/bin/python3 bench/python_cost.py --from-file \
    /usr/share/dict/british-english-huge "$python_rounds" >"$out/python-from-file.md"
else
  echo "The Python module was not built (pybind11-dev, python3-dev)." >"$out/python.md"
  cp "$out/python.md" "$out/python-distance.md"
  cp "$out/python.md" "$out/python-from-file.md"
fi
# The share of Levenshtein.distance's time in the row of a pair, by its name.
python_from_file_share() { awk -F' *[|] *' 'index($0, "| `WordList.from_file") == 1 { print $4 }' "$out/python-from-file.md"; }
python_distance_share() { awk -F' *[|] *' -v m="| $1," 'index($0, m) == 1 { print $5 }' "$out/python-distance.md"; }

# What wordfind's memory and time grow with: the longest line a key can
# take, the keys, and the words kept for -n 0. peak_and_seconds COMMAND...:
# the peak resident KiB and the seconds of a shell command line.
peak_and_seconds() {
  /usr/bin/time -f '%M %e' sh -c "$1 || true" 2>&1 >/dev/null | tail -n 1
}
# Every word of the list as a key over the list, on AVX2 and on SSE2.
all_keys=$words
$quick && { head -n 2000 "$words" >"$out/keys2000.txt"; all_keys=$out/keys2000.txt; }
every_word_avx2=$(peak_and_seconds "$wordfind -f $all_keys $words")
every_word_sse2=$(peak_and_seconds "WORDMATCH_VECTORS=sse2 $wordfind -f $all_keys $words")
line_skipped=$(peak_and_seconds "head -c ${line_mib}M /dev/zero | $wordfind x")
line_held=$(peak_and_seconds "head -c ${line_mib}M /dev/zero | $wordfind --max-length 40 $(printf 'x%.0s' $(seq 40))")
seq "$many_keys" | sed 's/^/k/' >"$out/many-keys.txt"
printf 'k1\nk2\n' >"$out/two-words.txt"
keys_j1=$(peak_and_seconds "$wordfind -j 1 -f $out/many-keys.txt $out/two-words.txt")
keys_j15=$(peak_and_seconds "$wordfind -j 15 -f $out/many-keys.txt $out/two-words.txt")
# Words of 1 to 3 bytes over "abc", every one within the key ab's threshold.
python3 -c "
import random
r = random.Random(5)
block = ''.join(''.join(r.choice('abc') for _ in range(r.randint(1, 3))) + '\n' for _ in range(4096))
with open('$out/all-words.txt', 'w') as f:
    f.write(block * ($all_words // 4096))
"
cat "$out/all-words.txt" "$out/all-words.txt" >"$out/all-words-twice.txt"
all_once=$(peak_and_seconds "$wordfind -j 1 -n 0 ab $out/all-words.txt")
all_twice=$(peak_and_seconds "$wordfind -j 1 -n 0 ab $out/all-words-twice.txt")
huge_n=$(peak_and_seconds "$wordfind -j 1 -n 1000000000 ab $out/all-words-twice.txt")
# A key of 10,000 characters over 1,000 lines of as many, half of them the
# key with 100 edits, half at random: the band, not the lengths, sets the
# time. Not in a quick run.
if ! $quick; then
  python3 -c "
import random
r = random.Random(10)
key = [r.choice('abcdefghij') for _ in range(10000)]
open('$out/long-key.txt', 'w').write(''.join(key) + '\n')
with open('$out/long-lines.txt', 'w') as f:
    for i in range(1000):
        if i % 2:
            f.write(''.join(r.choice('abcdefghij') for _ in range(10000)) + '\n')
            continue
        w = list(key)
        for _ in range(100):
            at = r.randrange(len(w))
            w[at:at + 1] = [[], [r.choice('abcdefghij')], [r.choice('abcdefghij'), w[at]]][r.randrange(3)]
        f.write(''.join(w) + '\n')
"
  long_d50=$(peak_and_seconds "$wordfind -j 1 -d 50 -f $out/long-key.txt $out/long-lines.txt")
  long_d500=$(peak_and_seconds "$wordfind -j 1 -d 500 -f $out/long-key.txt $out/long-lines.txt")
fi
# The same words through a pipe, whose words found are copied.
piped_once=$(peak_and_seconds "cat $out/all-words.txt | $wordfind -j 1 -n 0 ab")
piped_twice=$(peak_and_seconds "cat $out/all-words-twice.txt | $wordfind -j 1 -n 0 ab")
# per_hit "KIB S" "KIB S": the bytes a hit of -n 0 takes, from the peaks
# over all_words words and twice as many.
per_hit() {
  awk -v a="${1%% *}" -v b="${2%% *}" -v n="$all_words" 'BEGIN { printf "%.1f", (b - a) * 1024 / n }'
}
rm -f "$out/all-words.txt" "$out/all-words-twice.txt"
# memory_row WHAT "KIB SECONDS": a row of the table.
memory_row() {
  read -r kib seconds <<<"$2"
  printf '| %s | %s | %s |\n' "$1" "$((kib / 1024))" "$seconds"
}

# wordfind --pairs: every pair of wamerican at the threshold, on every core
# into a pipe, against every word of it as a key (-n 0 -f); then -d 1 and
# -d 2 over the four lists merged, through the index, its build included,
# against the scan alone (WORDMATCH_INDEX=off), which must print the same.
# A quick run takes the first 20,000 words of each.
pairs_list=$words
four_lists=$out/four-lists.txt
cat /usr/share/dict/american-english /usr/share/dict/british-english-huge /usr/share/dict/ngerman \
  /usr/share/dict/french | LC_ALL=C sort -u >"$four_lists"
if $quick; then
  head -n 20000 "$words" >"$out/pairs-list.txt"
  pairs_list=$out/pairs-list.txt
  head -n 20000 "$four_lists" >"$out/four-lists-head.txt"
  mv "$out/four-lists-head.txt" "$four_lists"
fi
pairs_all=$(peak_and_seconds "$wordfind --pairs $pairs_list | cat >/dev/null")
pairs_keys=$(peak_and_seconds "$wordfind -n 0 -f $pairs_list $pairs_list | cat >/dev/null")
declare -A pairs_index pairs_scan
for d in 1 2; do
  pairs_index[$d]=$(peak_and_seconds "$wordfind --pairs -d $d $four_lists | md5sum >$out/pairs-index.md5")
  pairs_scan[$d]=$(peak_and_seconds \
    "WORDMATCH_INDEX=off $wordfind --pairs -d $d $four_lists | md5sum >$out/pairs-scan.md5")
  cmp -s "$out/pairs-index.md5" "$out/pairs-scan.md5" ||
    { echo "bench: --pairs -d $d prints other pairs through the index" >&2; exit 1; }
done
pairs_words=$(wc -l <"$pairs_list")
four_words=$(wc -l <"$four_lists")
rm -f "$four_lists" "$out/pairs-list.txt" "$out/pairs-index.md5" "$out/pairs-scan.md5"
# The library's WordIndex against the scan it replaces, one thread
# (bench/index_cost.cpp): its bytes a word at each bound over the four lists
# merged and a million Unicode names with 1 to 3 edits, nearest_words at
# limit 1 through the index over the four lists, keys of 4 to 14 letters,
# and the length order alone over the names at the keys' thresholds. A quick
# run takes the first 50,000 of each and 10 keys a length.
index_names=$out/index-cost-names.txt
"$bin/bench/index_cost" names "$index_names"
index_list=$out/index-cost-words.txt
cat /usr/share/dict/american-english /usr/share/dict/british-english-huge /usr/share/dict/ngerman \
  /usr/share/dict/french | LC_ALL=C sort -u >"$index_list"
index_keys=200
if $quick; then
  index_keys=10
  for f in "$index_list" "$index_names"; do head -n 50000 "$f" >"$f.head" && mv "$f.head" "$f"; done
fi
{
  "$bin/bench/index_cost" memory "$index_list"
  "$bin/bench/index_cost" memory "$index_names"
  "$bin/bench/index_cost" nearest "$index_list" 1 "$index_keys"
  "$bin/bench/index_cost" lengths "$index_names" "$index_keys"
} >"$out/index-cost.txt"
rm -f "$index_list" "$index_names"

# pairs_share "KIB S" "KIB S" FIELD: the first's seconds (FIELD 2) or peak
# (FIELD 1) over the second's.
pairs_share() {
  awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { split(a, x, " "); split(b, y, " "); printf "%.3f", x[f] / y[f] }'
}

# Characters at the cost of bytes: a list and its key recoded to one byte a
# character (bench/one_byte.py) and searched in C, the key through -f as it
# is no text, against the search in characters in C.UTF-8, and -i against
# without, whole processes, -j 1. A quick run takes the first 100,000 lines
# of each list.
ukrainian=/usr/share/dict/ukrainian
[ -r "$ukrainian" ] || { echo "bench: $ukrainian is missing (package wukrainian)" >&2; exit 1; }
ukrainian_key=багтаотомна
char_lines=
$quick && char_lines=100000
declare -A chars_ratio fold_ratio
# one_byte_row KEY LIST: a row of the table; the ratios go to chars_ratio
# and fold_ratio by key.
one_byte_row() {
  local key=$1 list=$2 u b i
  if [ -n "$char_lines" ]; then
    head -n "$char_lines" "$2" >"$out/chars-list.txt"
    list=$out/chars-list.txt
  fi
  /usr/bin/python3 bench/one_byte.py "$list" "$out/one-byte-list.txt" "$key" >"$out/one-byte-key.txt"
  # Both find the same lines at the same distances.
  cmp -s <(LC_ALL=C.UTF-8 "$wordfind" -N -n 0 "$key" "$list" | LC_ALL=C awk -F'\t' '{ sub(/:.*/, "", $1); print $1, $NF }') \
    <(LC_ALL=C "$wordfind" -N -n 0 -f "$out/one-byte-key.txt" "$out/one-byte-list.txt" |
      LC_ALL=C awk -F'\t' '{ sub(/:.*/, "", $1); print $1, $NF }') ||
    { echo "bench: $key finds other lines in one byte a character" >&2; exit 1; }
  u=$(text_ir C.UTF-8 "$key" "$list")
  b=$(text_ir C -f "$out/one-byte-key.txt" "$out/one-byte-list.txt")
  i=$(text_ir C.UTF-8 -i "$key" "$list")
  chars_ratio[$key]=$(ratio "$u" "$b")
  fold_ratio[$key]=$(ratio "$i" "$u")
  printf '| %s, %s words | %s | %s | %s | %s | %s |\n' "$key" "$(wc -l <"$list")" "$u" "$b" \
    "${chars_ratio[$key]}" "$i" "${fold_ratio[$key]}"
}
: >"$out/one-byte.md"
one_byte_row "$ukrainian_key" "$ukrainian" >>"$out/one-byte.md"
one_byte_row "$german_key" "$german" >>"$out/one-byte.md"
one_byte_row recieve "$words" >>"$out/one-byte.md"
rm -f "$out/chars-list.txt" "$out/one-byte-list.txt"
# The Ukrainian key on every core beside ugrep, which counts characters too
# (it takes the list for binary, but reads it through all the same).
ukrainian_t=$(chars_threshold_of "$ukrainian_key")
LC_ALL=C.UTF-8 hyperfine -N --warmup 1 --runs "$tool_runs" --export-json "$out/hyperfine-ukrainian.json" \
  "$wordfind $ukrainian_key $ukrainian" "ugrep -x -Z$ukrainian_t $ukrainian_key $ukrainian" >/dev/null
mapfile -t ukrainian_means < <(means_of "$out/hyperfine-ukrainian.json")
# More threads than CPUs gain nothing and must cost nothing: 500 keys, every
# Nth word of wukrainian, over it at -j 1024 against -j of the CPUs, medians.
# A quick run takes 50 keys over the first 100,000 words.
cpus=$(nproc)
threads_list=$ukrainian threads_keys=500
if $quick; then
  head -n 100000 "$ukrainian" >"$out/threads-list.txt"
  threads_list=$out/threads-list.txt threads_keys=50
fi
awk -v n="$(($(wc -l <"$threads_list") / threads_keys))" 'NR % n == 0' "$threads_list" |
  head -n "$threads_keys" >"$out/threads-keys.txt"
LC_ALL=C.UTF-8 hyperfine -N --warmup 1 --runs "$tool_runs" --export-json "$out/hyperfine-threads.json" \
  "$wordfind -j 1024 -f $out/threads-keys.txt $threads_list" \
  "$wordfind -j $cpus -f $out/threads-keys.txt $threads_list" >/dev/null
mapfile -t threads_medians < <(grep -o '"median": *[0-9.e-]*' "$out/hyperfine-threads.json" | awk '{ print $2 }')
threads_ratio=$(ratio "${threads_medians[0]}" "${threads_medians[1]}")
# The same in the Python module: over str against over bytes.
if [ -d "$bin/python/wordmatch" ]; then
  PYTHONPATH=$bin/python /usr/bin/python3 bench/python_cost.py --str-bytes "$ukrainian" "$ukrainian_key" \
    "$python_rounds" >"$out/python-bytes.md"
  cell() { awk -F' *[|] *' -v m="$2" 'index($0, m) { print $4; exit }' "$1"; }
  python_str_bytes=$(cell "$out/python-bytes.md" "their UTF-8")
  python_many=$(cell "$out/python.md" "nearest_many\` of")
else
  echo "The Python module was not built (pybind11-dev, python3-dev)." >"$out/python-bytes.md"
  python_str_bytes= python_many=
fi

# The words of a tree of many small files, as -r -w reads them, beside
# ugrep: every file, and with binary files and __pycache__ skipped on both
# sides; medians, output to a pipe (ugrep stops at its first match when it
# writes to /dev/null).
tree=/usr/lib/python3.11
tree_runs=30
$quick && tree_runs=5
tree_share= tree_skipping_share=
if [ -d "$tree" ]; then
  LC_ALL=C hyperfine -N --output=pipe --warmup 2 --runs "$tree_runs" --export-json "$out/hyperfine-tree.json" \
    "$wordfind -r -w recieve $tree" "ugrep -r -w -Z3 recieve $tree" \
    "$wordfind -r -w -I --exclude-dir=__pycache__ recieve $tree" \
    "ugrep -r -w -Z3 -I --exclude-dir=__pycache__ recieve $tree" >/dev/null
  mapfile -t tree_medians < <(grep -o '"median": *[0-9.e-]*' "$out/hyperfine-tree.json" | awk '{ print $2 }')
  tree_share=$(ratio "${tree_medians[0]}" "${tree_medians[1]}")
  tree_skipping_share=$(ratio "${tree_medians[2]}" "${tree_medians[3]}")
fi

# The fixed cost of a process: wordfind -j 1 recieve in C (en_c above)
# against the no-op, the loader and the C library's start alone; and cat on
# every core beside ugrep, from wordfind_rows' run.
libs_of() { ldd "$1" | awk '$1 !~ /vdso|ld-linux/ { printf "%s%s", n++ ? ", " : "", $1 }'; }
mapfile -t cat_means < <(means_of "$out/hyperfine-cat-$(basename "$words").json")
mapfile -t recieve_means < <(means_of "$out/hyperfine-recieve-$(basename "$words").json")

# Time against the number of keys: wordfind -f on every core over the first
# N of 10,000 typo keys, beside N runs of one key (recieve's mean, times N).
key_counts=(1 10 100 1000 10000)
$quick && key_counts=(1 10 100)
peer edits "$words" "${key_counts[-1]}" 300 >"$out/keys-by-count.txt"
{
  echo "keys,wordfind_f,runs_a_key"
  for n in "${key_counts[@]}"; do
    head -n "$n" "$out/keys-by-count.txt" >"$out/keys-head.txt"
    hyperfine -N --warmup 1 --runs "$tool_runs" --export-json "$out/hyperfine-by-keys.json" \
      "$wordfind -f $out/keys-head.txt $words" >/dev/null
    echo "$n,$(means_of "$out/hyperfine-by-keys.json"),$(awk -v s="${recieve_means[0]}" -v n="$n" 'BEGIN { print s * n }')"
  done
} >"$out/by_keys.csv"
gnuplot -e "data='$out/by_keys.csv'; out='$out/by_keys.svg'" bench/by_keys.gp

# wordfind_at REV: builds wordfind at REV in a worktree of its own,
# $builds/bench-REV, and prints the folder of its build.
wordfind_at() {
  local at=$builds/bench-$1
  [ -d "$at/src" ] || git worktree add --detach "$at/src" "$1" >/dev/null
  cmake --preset release -S "$at/src" -B "$at/build" -DWORDMATCH_BUILD_TESTS=OFF \
    -DWORDMATCH_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$at/build" --target wordfind >/dev/null
  echo "$at"
}

# Every word of wamerican as a key over it, against wordfind at 35348c0,
# built from its own tree: the same bytes out. Not in a quick run.
self_new= self_old= self_ratio=
if ! $quick; then
  old=$(wordfind_at 35348c0)
  self_new=$(peak_and_seconds "LC_ALL=C $wordfind -f $words $words >$out/self-join.txt")
  self_old=$(peak_and_seconds "LC_ALL=C $old/build/wordfind/wordfind -f $words $words >$out/self-join-35348c0.txt")
  cmp "$out/self-join.txt" "$out/self-join-35348c0.txt" ||
    { echo "bench: wordfind and wordfind at 35348c0 print other words" >&2; exit 1; }
  self_ratio=$(ratio "${self_new#* }" "${self_old#* }")
fi

# The runs of the goals of 1.9.1 print what wordfind at 27b37d4, the tree
# before their work, prints, byte for byte. Not in a quick run.
if ! $quick; then
  before=$(wordfind_at 27b37d4)
  same_runs=(
    "C.UTF-8 багтаотомна /usr/share/dict/ukrainian" "C.UTF-8 -i багтаотомна /usr/share/dict/ukrainian"
    "C.UTF-8 Müdigkiet $german" "C.UTF-8 -i Müdigkiet $german" "C.UTF-8 recieve $words"
    "C recieve $words" "C.UTF-8 -r -w -i Mädchen /usr/share/doc" "C -r -w recieve /usr/lib/python3.11"
    "C.UTF-8 -r -w -n 0 -c -H recieve /usr/lib/python3.11"
    "C -r -w -I --exclude-dir=__pycache__ -l recieve /usr/lib/python3.11"
  )
  for run in "${same_runs[@]}"; do
    read -r -a a <<<"$run"
    cmp -s <(LC_ALL=${a[0]} "$wordfind" "${a[@]:1}" 2>&1; echo "status $?") \
      <(LC_ALL=${a[0]} "$before/build/wordfind/wordfind" "${a[@]:1}" 2>&1; echo "status $?") ||
      { echo "bench: wordfind ${a[*]:1} in ${a[0]} prints otherwise than at 27b37d4" >&2; exit 1; }
  done
fi

# The kernels' inner steps, counted in the disassembly of both targets.
steps=$out/steps.md
{
  echo "| kernel, loop | x86-64 (SSE2): instructions | byte compares | per 16 cells | AArch64 (NEON): instructions | byte compares | per 16 cells |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
} >"$steps"
objdump -d --no-show-raw-insn -C "$bin/match/libwordmatch.a" | python3 bench/inner_steps.py \
  >"$out/steps-x86_64.tsv"
if command -v aarch64-linux-gnu-g++ >/dev/null; then
  cmake --preset arm64 -B "$builds/bench-arm64" >/dev/null
  cmake --build "$builds/bench-arm64" --target wordmatch >/dev/null
  aarch64-linux-gnu-objdump -d --no-show-raw-insn -C "$builds/bench-arm64/match/libwordmatch.a" |
    python3 bench/inner_steps.py >"$out/steps-aarch64.tsv"
else
  : >"$out/steps-aarch64.tsv"
fi
# The loops to show: the least and the most a loop of the wavefront takes
# for its two steps (its loops go two steps at a time, some storing lane 15
# into the row, some on the ramp), and the batch kernel's sweeps of 6 and 1 passes.
step_row() {
  local what=$1 kind=$2 compares=$3 pick=$4 x a
  x=$(awk -v k="$kind" -v c="$compares" '$1 == k && $3 == c' "$out/steps-x86_64.tsv" | sort -n -k2 | $pick -n 1)
  a=$(awk -v k="$kind" -v c="$compares" '$1 == k && $3 == c' "$out/steps-aarch64.tsv" | sort -n -k2 | $pick -n 1)
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$what" \
    "$(cut -f2 <<<"$x")" "$(cut -f3 <<<"$x")" "$(cut -f4 <<<"$x")" \
    "$(cut -f2 <<<"$a")" "$(cut -f3 <<<"$a")" "$(cut -f4 <<<"$a")" >>"$steps"
}
step_row "wavefront, its cheapest loop of two steps" wavefront 2 head
step_row "wavefront, its dearest loop of two steps" wavefront 2 tail
step_row "batch, a column of a 6-pass sweep" batch 6 head
step_row "batch, a column of a 1-pass sweep" batch 1 head

hyperfine -N --warmup 10 --runs "$runs" --export-json "$out/hyperfine.json" \
  "$bin/bench/noop" "$bin/namescan/namescan" "$bin/wordgap/wordgap CANDLE HANDLE" >"$out/hyperfine.txt"
# Mean seconds of each command, in the order given.
mapfile -t means < <(grep -o '"mean": *[0-9.e-]*' "$out/hyperfine.json" | awk '{ print $2 }')

peers=(edit_distance scalar_row)
"$bin/bench/call_cost" 6x6 edlib 1 >/dev/null 2>&1 && peers+=(edlib)
shapes=(6x6 10x10 40x40 3x10)

"$bin/bench/match_bench" --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_format=csv >"$out/bench.csv" 2>/dev/null
# Median real time in ns of a benchmark, by name.
median() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.1f", $3 }' "$out/bench.csv"; }

# A table's header: its first column's title, then one column per name.
header() {
  printf '| %s |' "$1"
  for name in "${@:2}"; do printf ' %s |' "$name"; done
  printf '\n|---|'
  for _ in "${@:2}"; do printf -- '---:|'; done
  echo
}
# A row per shape with one cell per peer: "instructions (per cell)" or "median ns".
instructions_cell() {
  local ir
  ir=$(per_call "$1" "$2")
  echo "$ir ($(ratio "$ir" $((${1%x*} * ${1#*x}))) a cell)"
}
time_cell() { echo "$(median "$2/$1") ns"; }
# edit_distance's median as a fraction of another peer's.
share_cell() { ratio "$(median "edit_distance/$1")" "$(median "$2/$1")"; }
shape_rows() {
  local cell=$1 shape peer
  shift
  for shape in "${shapes[@]}"; do
    printf '| %s |' "$shape"
    for peer in "$@"; do printf ' %s |' "$("$cell" "$shape" "$peer")"; done
    echo
  done
}

# goal_row WHAT MEASURED GOAL: a row of the goals; "not run" where there is
# no figure, and a figure such as "6.1 M" compared on its number.
goal_row() {
  printf '| %s | %s | %s |\n' "$1" "${2:-not run}" \
    "$(awk -v m="$2" -v g="$3" 'BEGIN { print m == "" ? "-" : (m + 0 <= g + 0 ? "yes" : "no") }')"
}

{
  echo "## Whole process (Release, g++, hardened)"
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
  echo "## What the hardening flags cost (instructions, callgrind)"
  echo
  echo "| run | without | with | change |"
  echo "|---|---:|---:|---:|"
  for run in namescan wordgap; do
    without_ir=plain_${run}_ir with_ir=${run}_ir
    printf '| `%s` | %s | %s | %+.2f %% |\n' "$run" "${!without_ir}" "${!with_ir}" \
      "$(awk -v a="${!with_ir}" -v b="${!without_ir}" 'BEGIN { print (a - b) * 100 / b }')"
  done
  echo
  echo "## One distance call: instructions (callgrind)"
  echo
  header "pair shape" "${peers[@]}"
  shape_rows instructions_cell "${peers[@]}"
  echo
  echo "## One distance call: wall time (benchmark medians)"
  echo
  header "pair shape" "${peers[@]}"
  shape_rows time_cell "${peers[@]}"
  echo
  echo "## edit_distance's wall time as a fraction of the others'"
  echo
  header "pair shape" "${peers[@]:1}"
  shape_rows share_cell "${peers[@]:1}"
  echo
  echo "## Library benchmarks (medians)"
  echo
  echo "| benchmark | median |"
  echo "|---|---:|"
  for name in words_alike/6x6 best_matches/name_list report/name_list; do
    printf '| %s | %s ns |\n' "$name" "$(median "$name")"
  done
  echo
  echo "## List search over $(wc -l <"$words") words: instructions per entry (callgrind)"
  echo
  header "key" "${searches[@]}" "nearest_words, SSE2" "best_matches, SSE2"
  for key in recieve definately cat; do
    printf '| %s |' "$key"
    for search in "${searches[@]}"; do printf ' %s |' "$(per_entry "$search" "$key")"; done
    printf ' %s | %s |' "$(per_entry nearest_words "$key" sse2)" "$(per_entry best_matches "$key" sse2)"
    echo
  done
  echo
  echo "## $typo_keys keys with one typo each, one thread: median seconds of $typo_rounds rounds"
  echo
  echo "| search | seconds | share of one_call_per_entry |"
  echo "|---|---:|---:|"
  while read -r search seconds _; do
    printf '| %s | %s | %s |\n' "$search" "$seconds" "$(ratio "$seconds" "${typo_seconds[one_call_per_entry]}")"
  done <"$out/typos.txt"
  echo
  echo "## $long_keys names of more than 40 characters with one edit each, as keys over the $(wc -l <"$names") names of UnicodeData.txt, one thread: median seconds of $typo_rounds rounds"
  echo
  echo "| search | seconds | ms a key | share of the 40-character cut |"
  echo "|---|---:|---:|---:|"
  cut_seconds=$(awk '$1 == "nearest_words" { print $2 }' "$out/long-typos.txt")
  while read -r search seconds _; do
    printf '| %s | %s | %s | %s |\n' "$search" "$seconds" \
      "$(awk -v s="$seconds" -v k="$long_keys" 'BEGIN { printf "%.3f", 1000 * s / k }')" \
      "$(ratio "$seconds" "$cut_seconds")"
  done <"$out/long-typos.txt"
  echo
  echo "## Long pairs, whole, in bytes: \`word_distance\` beside edlib, one CPU, medians of $pair_rounds interleaved rounds"
  echo
  echo "Near: the first N bytes of GPL-3 against themselves with N / 20 random edits; far: two random strings of N letters a-z. edlib: \`edlibAlign\`, \`EDLIB_MODE_NW\`, \`EDLIB_TASK_DISTANCE\`, k = -1."
  echo
  echo "| pair | distance | \`word_distance\` | edlib | share of edlib | with transpositions (distance) | with / without |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  while read -r pair ours edlib osa d osa_d; do
    pair_ms() { awk -v s="$1" 'BEGIN { printf "%.3f ms", s * 1e3 }'; }
    printf '| %s | %s | %s | %s | %s | %s (%s) | %s |\n' "${pair/:/, N = }" "$d" "$(pair_ms "$ours")" \
      "$(pair_ms "$edlib")" "${edlib_share[$pair]}" "$(pair_ms "$osa")" "$osa_d" "${osa_share[$pair]}"
  done <"$out/long-pairs.txt"
  echo
  echo "## Python: \`wordmatch.distance\` beside python-Levenshtein and edlib, str, one CPU, medians of $python_rounds interleaved rounds"
  echo
  cat "$out/python-distance.md"
  echo
  echo "## Python: a list read from its file, medians of $python_rounds interleaved rounds"
  echo
  cat "$out/python-from-file.md"
  echo
  echo "## The list search with transpositions: instructions per entry over the $(wc -l <"$words") words (callgrind)"
  echo
  echo "| key | \`nearest_words\` | with \`Reading::transpositions\` | with / without | \`nearest_words\` at da91ebc | this tree / da91ebc |"
  echo "|---|---:|---:|---:|---:|---:|"
  for key in "${osa_keys[@]}"; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "$key" "${lev_ir[$key]}" "${osa_ir[$key]}" \
      "$(ratio "${osa_ir[$key]}" "${lev_ir[$key]}")" "${base_ir[$key]:-not run}" \
      "$([ -n "${base_ir[$key]:-}" ] && ratio "${lev_ir[$key]}" "${base_ir[$key]}" || echo -)"
  done
  echo
  echo "## wordfind beside its peers: one key over the $(wc -l <"$words") words (whole process, means)"
  echo
  echo "| key | wordfind (all cores) | wordfind, SSE2 (through env) | ugrep -x -Z | tre-agrep -E ^KEY\$ | python3-levenshtein loop | wordfind / fastest peer |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  echo "$wordfind_small"
  echo
  echo "## One key over $big_words words made from them with one edit each (whole process, means)"
  echo
  echo "| key | wordfind (all cores) | wordfind, SSE2 (through env) | ugrep -x -Z | tre-agrep -E ^KEY\$ | python3-levenshtein loop | wordfind / fastest peer |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  echo "$wordfind_big"
  echo
  echo "Peak resident memory (GNU time): wordfind $((big_rss / 1024)) MiB, ugrep $((big_ugrep_rss / 1024)) MiB, the python loop $((big_python_rss / 1024)) MiB."
  echo
  echo "## 200 keys with one typo each against the $(wc -l <"$words") words (whole process, means)"
  echo
  echo "| run | seconds | share of the python loop |"
  echo "|---|---:|---:|"
  printf '| `wordfind -f` (all cores) | %.4f | %s |\n' "${keys_means[0]}" "$(ratio "${keys_means[0]}" "${keys_means[2]}")"
  printf '| `wordfind -j 1 -f` | %.4f | %s |\n' "${keys_means[1]}" "$(ratio "${keys_means[1]}" "${keys_means[2]}")"
  printf '| python3-levenshtein loop | %.4f | 1.000 |\n' "${keys_means[2]}"
  echo
  echo "## Every word of $(basename "$all_keys") as a key over the $(wc -l <"$words") words (GNU time)"
  echo
  echo "| kernels | peak MiB | seconds |"
  echo "|---|---:|---:|"
  read -r kib secs <<<"$every_word_avx2"
  printf '| chosen by the CPU | %s | %s |\n' "$((kib / 1024))" "$secs"
  read -r kib secs <<<"$every_word_sse2"
  printf '| SSE2 (WORDMATCH_VECTORS=sse2) | %s | %s |\n' "$((kib / 1024))" "$secs"
  echo
  echo "## One key over lists of growing size: by_size.svg (seconds, means)"
  echo
  echo "| words | wordfind | wordfind, SSE2 | ugrep -x -Z4 | tre-agrep -E 4 |"
  echo "|---:|---:|---:|---:|---:|"
  tail -n +2 "$out/by_size.csv" | awk -F, '{ printf "| %s | %.4f | %.4f | %.4f | %.4f |\n", $1, $2, $3, $4, $5 }'
  echo
  echo "## wordfind in characters (C.UTF-8) against bytes (C): whole-process instructions, \`-j 1\`"
  echo
  echo "| key, list | C | C.UTF-8 | ratio | C.UTF-8 \`-i\` | ratio to C.UTF-8 |"
  echo "|---|---:|---:|---:|---:|---:|"
  printf '| recieve, %s words | %s | %s | %s | %s | %s |\n' "$(wc -l <"$words")" "$en_c" "$en_u" \
    "$(ratio "$en_u" "$en_c")" "$en_i" "$(ratio "$en_i" "$en_u")"
  printf '| %s, %s words | %s | %s | %s | %s | %s |\n' "$german_key" "$(wc -l <"$german")" "$de_c" \
    "$de_u" "$(ratio "$de_u" "$de_c")" "$de_i" "$(ratio "$de_i" "$de_u")"
  echo
  echo "## $german_key over the $(wc -l <"$german") words of wngerman in C.UTF-8, beside its peers (whole process, means)"
  echo
  echo "| wordfind | ugrep -x -Z$german_t | tre-agrep -E $german_t | python3-levenshtein loop on str | wordfind / fastest peer |"
  echo "|---:|---:|---:|---:|---:|"
  german_fastest=$(printf '%s\n' "${german_means[@]:1}" | sort -g | head -n 1)
  printf '| %.1f ms | %.1f ms | %.1f ms | %.1f ms | %s |\n' \
    "$(awk -v s="${german_means[0]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${german_means[1]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${german_means[2]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${german_means[3]}" 'BEGIN { print s * 1e3 }')" \
    "$(ratio "${german_means[0]}" "$german_fastest")"
  echo
  echo "## Characters and many keys"
  echo
  if $quick; then
    echo "### Characters at the cost of bytes, over the first $char_lines words of each list: whole-process instructions, \`-j 1\`"
  else
    echo "### Characters at the cost of bytes, over each whole list: whole-process instructions, \`-j 1\`"
  fi
  echo
  echo "Bytes: the list and the key recoded to one byte a character, searched in C with the key through \`-f\`."
  echo
  echo "| key, list | characters (C.UTF-8) | bytes recoded (C) | ratio | C.UTF-8 \`-i\` | ratio to without |"
  echo "|---|---:|---:|---:|---:|---:|"
  cat "$out/one-byte.md"
  echo
  echo "### One key on every core in C.UTF-8 beside ugrep (whole process, means)"
  echo
  echo "| key, list | wordfind | ugrep -x -Z | wordfind / ugrep |"
  echo "|---|---:|---:|---:|"
  ukrainian_share=$(ratio "${ukrainian_means[0]}" "${ukrainian_means[1]}")
  german_share=$(ratio "${german_means[0]}" "${german_means[1]}")
  printf '| %s, %s words | %.1f ms | %.1f ms (-Z%s) | %s |\n' "$ukrainian_key" "$(wc -l <"$ukrainian")" \
    "$(awk -v s="${ukrainian_means[0]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${ukrainian_means[1]}" 'BEGIN { print s * 1e3 }')" "$ukrainian_t" "$ukrainian_share"
  printf '| %s, %s words (the wngerman run above) | %.1f ms | %.1f ms (-Z%s) | %s |\n' "$german_key" \
    "$(wc -l <"$german")" "$(awk -v s="${german_means[0]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${german_means[1]}" 'BEGIN { print s * 1e3 }')" "$german_t" "$german_share"
  echo
  echo "### More threads than CPUs: $threads_keys keys over the $(wc -l <"$threads_list") words of wukrainian in C.UTF-8 (\`-f\`, whole process, medians of $tool_runs)"
  echo
  echo "The keys are every $(($(wc -l <"$threads_list") / threads_keys))th word of the list; the process may use $cpus CPUs."
  echo
  echo "| \`-j 1024\` | \`-j $cpus\` | ratio |"
  echo "|---:|---:|---:|"
  printf '| %.1f ms | %.1f ms | %s |\n' "$(awk -v s="${threads_medians[0]}" 'BEGIN { print s * 1e3 }')" \
    "$(awk -v s="${threads_medians[1]}" 'BEGIN { print s * 1e3 }')" "$threads_ratio"
  echo
  echo "### The Python module: $ukrainian_key over the $(wc -l <"$ukrainian") words of wukrainian, in one process (best of $tool_runs)"
  echo
  cat "$out/python-bytes.md"
  echo
  echo "### What a process costs: \`wordfind -j 1 recieve\` over the $(wc -l <"$words") words in C"
  echo
  echo "| run | instructions |"
  echo "|---|---:|"
  printf '| `wordfind -j 1 recieve` | %s |\n' "$en_c"
  printf '| the no-op: the dynamic loader and the C library'"'"'s start, the floor of any process | %s |\n' "$noop_ir"
  printf '| the rest, wordfind'"'"'s own | %s |\n' "$((en_c - noop_ir))"
  echo
  echo "wordfind loads $(libs_of "$wordfind") (ldd); the no-op $(libs_of "$bin/bench/noop"). On every core, \`wordfind cat\` takes $(awk -v s="${cat_means[0]}" 'BEGIN { printf "%.1f", s * 1e3 }') ms and \`ugrep -x -Z2 cat\` $(awk -v s="${cat_means[1]}" 'BEGIN { printf "%.1f", s * 1e3 }') ms (the run of the peers' table above): $(ratio "${cat_means[0]}" "${cat_means[1]}")."
  echo
  echo "### Keys in one run against a run a key: by_keys.svg (all cores, seconds, means of $tool_runs)"
  echo
  echo "| typo keys | \`wordfind -f KEYS\` | a run a key (\`wordfind recieve\`, times the keys) | ratio |"
  echo "|---:|---:|---:|---:|"
  tail -n +2 "$out/by_keys.csv" | awk -F, '{ printf "| %s | %.4f | %.4f | %.4f |\n", $1, $2, $3, $2 / $3 }'
  echo
  if ! $quick; then
    echo "### Every word of $(basename "$words") as a key over it, \`-f\`, all cores, in C, against 35348c0 (GNU time)"
    echo
    echo "| wordfind | seconds | peak MiB |"
    echo "|---|---:|---:|"
    read -r kib secs <<<"$self_new"
    printf '| this tree | %s | %s |\n' "$secs" "$((kib / 1024))"
    read -r kib secs <<<"$self_old"
    printf '| 35348c0 | %s | %s |\n' "$secs" "$((kib / 1024))"
    echo
    echo "Ratio $self_ratio; the two print the same bytes (cmp)."
    echo
  fi
  echo "### Goals"
  echo
  echo "| goal | measured | met |"
  echo "|---|---:|---|"
  goal_row "$ukrainian_key over wukrainian: characters / bytes recoded, at most 1.1" "${chars_ratio[$ukrainian_key]}" 1.1
  goal_row "$german_key over wngerman: characters / bytes recoded, at most 1.1" "${chars_ratio[$german_key]}" 1.1
  goal_row "recieve over wamerican: characters / bytes recoded, at most 1.05" "${chars_ratio[recieve]}" 1.05
  for key in "$ukrainian_key" "$german_key" recieve; do
    goal_row "$key: \`-i\` / without, at most 1.1" "${fold_ratio[$key]}" 1.1
  done
  goal_row "$ukrainian_key, all cores: wordfind / ugrep, at most 0.08" "$ukrainian_share" 0.08
  goal_row "$threads_keys keys over wukrainian: \`-j 1024\` / \`-j $cpus\`, at most 1.1" "$threads_ratio" 1.1
  goal_row "$german_key, all cores: wordfind / ugrep, at most 0.35" "$german_share" 0.35
  goal_row "Python, $ukrainian_key over wukrainian: str / bytes (UTF-8), at most 1.2" "$python_str_bytes" 1.2
  goal_row "every word of wamerican over it: this tree / 35348c0, at most 0.3" "$self_ratio" 0.3
  goal_row "\`wordfind -j 1 recieve\` in C: instructions, at most 7 M" \
    "$(awk -v n="$en_c" 'BEGIN { printf "%.2f M", n / 1e6 }')" 7
  goal_row "cat, all cores: wordfind / ugrep, at most 0.3" "$(ratio "${cat_means[0]}" "${cat_means[1]}")" 0.3
  goal_row "Python, 200 typo keys: \`wl.nearest_many\` / the python-Levenshtein loop, at most 0.002" \
    "$python_many" 0.002
  goal_row "$long_keys names of more than 40 characters: whole words / the 40-character cut, at most 0.5" \
    "$long_share" 0.5
  for pair in "${all_pairs[@]}"; do
    goal=0.75
    [ "${pair%%:*}" = far ] && goal=1.0
    goal_row "${pair%%:*} pair of ${pair#*:} bytes, whole: \`word_distance\` / edlib, at most $goal" \
      "${edlib_share[$pair]:-}" "$goal"
  done
  for pair in near far; do
    goal_row "Python, $pair pair of 5000 characters: \`wordmatch.distance\` / \`Levenshtein.distance\`, at most 0.1" \
      "$(python_distance_share "$pair")" 0.1
  done
  goal_row "Python, wbritish-huge: \`WordList.from_file\` / \`WordList(open(...).read().split())\`, at most 0.25" \
    "$(python_from_file_share)" 0.25
  for key in recieve definately cat; do
    goal_row "$key over wamerican: \`nearest_words\` with transpositions / without, instructions, at most 1.25" \
      "$([ -n "${osa_ir[$key]:-}" ] && ratio "${osa_ir[$key]}" "${lev_ir[$key]}")" 1.25
  done
  goal_row "near pair of 10000 bytes, whole: \`word_distance\` with transpositions / without, at most 1.5" \
    "${osa_share[near:10000]:-}" 1.5
  for key in recieve definately cat; do
    goal_row "$key over wamerican: \`nearest_words\` instructions, this tree / da91ebc, at most 1.02" \
      "$([ -n "${base_ir[$key]:-}" ] && ratio "${lev_ir[$key]}" "${base_ir[$key]}")" 1.02
  done
  echo
  echo "## The Python module over the $(wc -l <"$words") words, in one process (best of $tool_runs)"
  echo
  cat "$out/python.md"
  echo
  echo "## What wordfind's memory and time grow with (GNU time: peak resident MiB, seconds)"
  echo
  echo "| run | MiB | seconds |"
  echo "|---|---:|---:|"
  memory_row "a $line_mib MiB line no key can take (\`wordfind x\`)" "$line_skipped"
  memory_row "a $line_mib MiB line a 40-byte key can take" "$line_held"
  memory_row "$many_keys keys against 2 words, \`-j 1\`" "$keys_j1"
  memory_row "$many_keys keys against 2 words, \`-j 15\`" "$keys_j15"
  memory_row "\`-n 0\`, $all_words words, all within the limit, \`-j 1\`" "$all_once"
  memory_row "\`-n 0\`, $((2 * all_words)) words, \`-j 1\`" "$all_twice"
  memory_row "\`-n 1000000000\`, $((2 * all_words)) words, \`-j 1\`" "$huge_n"
  if ! $quick; then
    memory_row "a key of 10,000 characters over 1,000 lines of as many, \`-d 50\`, \`-j 1\`" "$long_d50"
    memory_row "the same at \`-d 500\`" "$long_d500"
  fi
  memory_row "\`-n 0\`, $all_words words through a pipe, \`-j 1\`" "$piped_once"
  memory_row "\`-n 0\`, $((2 * all_words)) words through a pipe, \`-j 1\`" "$piped_twice"
  echo
  echo "A hit of \`-n 0\` (the peaks' difference over the words' difference): $(per_hit "$all_once" "$all_twice") bytes over a regular file, $(per_hit "$piped_once" "$piped_twice") bytes through a pipe."
  echo
  echo "## \`wordfind --pairs\`, all cores, into a pipe (GNU time: peak resident MiB, seconds)"
  echo
  echo "| run | MiB | seconds |"
  echo "|---|---:|---:|"
  memory_row "\`--pairs\`, $pairs_words words of wamerican, at the threshold" "$pairs_all"
  memory_row "\`-n 0 -f LIST LIST\`, the same words" "$pairs_keys"
  for d in 1 2; do
    memory_row "\`--pairs -d $d\`, the four lists merged ($four_words words), through the index" \
      "${pairs_index[$d]}"
    memory_row "\`--pairs -d $d\`, the same, \`WORDMATCH_INDEX=off\`" "${pairs_scan[$d]}"
  done
  echo
  echo "| goal | measured | met |"
  echo "|---|---:|---|"
  goal_row "wamerican: \`--pairs\` / \`-n 0 -f LIST LIST\`, seconds, at most 0.5" \
    "$(pairs_share "$pairs_all" "$pairs_keys" 2)" 0.5
  goal_row "wamerican: \`--pairs\` / \`-n 0 -f LIST LIST\`, peak memory, at most 1" \
    "$(pairs_share "$pairs_all" "$pairs_keys" 1)" 1
  goal_row "four lists, \`--pairs -d 1\`: index / scan, seconds, at most 0.033" \
    "$(pairs_share "${pairs_index[1]}" "${pairs_scan[1]}" 2)" 0.033
  goal_row "four lists, \`--pairs -d 2\`: index / scan, seconds, at most 0.1" \
    "$(pairs_share "${pairs_index[2]}" "${pairs_scan[2]}" 2)" 0.1
  echo
  echo "## The library's WordIndex against the scan, one thread (bench/index_cost)"
  echo
  echo '```'
  cat "$out/index-cost.txt"
  echo '```'
  echo
  echo "| goal | measured | met |"
  echo "|---|---:|---|"
  goal_row "four lists: \`nearest_words\` at limit 1 through the index / the scan, keys of 4 to 14 letters, at most 0.05" \
    "$(awk '/^all: index \/ scan/ { print $5 }' "$out/index-cost.txt")" 0.05
  echo
  echo "## The kernels' inner steps, counted in the disassembly (objdump)"
  echo
  cat "$steps"
  echo
  echo "### Goals of 1.9.1: characters and folding at the cost of bytes, small files, a process"
  echo
  echo "Instructions of whole processes at \`-j 1\`; wall times as medians, each beside its peer in one run."
  echo
  echo "| goal | measured | met |"
  echo "|---|---:|---|"
  goal_row "$ukrainian_key over wukrainian: characters / bytes recoded, instructions, at most 1.5" \
    "${chars_ratio[$ukrainian_key]}" 1.5
  goal_row "$german_key over wngerman: characters / bytes recoded, instructions, at most 1.3" \
    "${chars_ratio[$german_key]}" 1.3
  goal_row "recieve over wamerican: C.UTF-8 / C, instructions, at most 1.05" "$(ratio "$en_u" "$en_c")" 1.05
  goal_row "$german_key over wngerman in C.UTF-8: \`-i\` / without, instructions, at most 1.1" \
    "${fold_ratio[$german_key]}" 1.1
  goal_row "Python, $ukrainian_key over wukrainian: str / UTF-8 bytes, median of $python_rounds rounds, at most 1.2" \
    "$python_str_bytes" 1.2
  if [ -n "$tree_share" ]; then
    goal_row "\`wordfind -r -w recieve $tree\` / \`ugrep -r -w -Z3\`, medians of $tree_runs, at most 0.5" \
      "$tree_share" 0.5
    goal_row "the same with \`-I --exclude-dir=__pycache__\` on both sides, at most 0.5" \
      "$tree_skipping_share" 0.5
  fi
  goal_row "\`wordfind -j 1 recieve\` over wamerican in C: instructions, at most 7 M" \
    "$(awk -v n="$en_c" 'BEGIN { printf "%.2f M", n / 1e6 }')" 7
  if [ -n "$tree_share" ]; then
    printf '\nThe tree, medians: wordfind %s s, ugrep %s s; with `-I --exclude-dir=__pycache__`, %s s and %s s.\n' \
      "${tree_medians[@]}"
  fi
  echo
  echo "## Stack use of a list search (-fstack-usage, bytes)"
  echo
  cat "$out/stack.md"
} >"$out/figures.md"

# wordfind -w over a text tree beside ugrep and tre-agrep: full runs only.
if ! $quick; then
  echo >>"$out/figures.md"
  bench/text_words.sh "$wordfind" /usr/lib/python3.11 10 >>"$out/figures.md"
fi

# Time against length, from the benchmark's own output: one column per peer.
{
  printf 'length'
  for peer in "${peers[@]}"; do printf ',%s_ns' "$peer"; done
  echo
  for n in $(seq 1 40); do
    printf '%s' "$n"
    for peer in "${peers[@]}"; do printf ',%s' "$(median "${peer}_by_length/$n")"; done
    echo
  done
} >"$out/by_length.csv"
gnuplot -e "data='$out/by_length.csv'; out='$out/by_length.svg'; peers=${#peers[@]}" bench/by_length.gp

cat "$out/figures.md"
echo
echo "bench: wrote $out/figures.md, $out/by_length.csv, $out/by_length.svg, $out/by_size.csv,"
echo "  $out/by_size.svg, $out/by_keys.csv and $out/by_keys.svg"

# wordmatch.dask on a LocalCluster (python3-distributed, wbritish-huge):
# 20,000 typo keys against one process, and the 10^7 words as a bag in
# shards, the client's and the workers' peak memory. Not in a quick run.
if ! $quick && [ -d "$bin/python/wordmatch" ]; then
  peer edits /usr/share/dict/british-english-huge 20000 30 >"$out/dask-keys.txt"
  PYTHONPATH=$bin/python /usr/bin/python3 bench/dask_cost.py "$out/dask-keys.txt" \
    /usr/share/dict/british-english-huge "$big" >"$out/dask.md"
  echo
  cat "$out/dask.md"
  echo "bench: wrote $out/dask.md"
fi

# WordList's indexes against the scan of WORDMATCH_INDEX=off, in one
# process (bench/index_python.py): nearest at limit 1 over the four lists
# merged through with_index(1), goal at most 1/20; the length order alone
# over a million Unicode names with 1 to 3 edits, keys at their thresholds;
# and, not in a quick run, wordmatch.dask.pairs of the four lists at limit 1
# in 8 shards on 4 workers against one process on 4 threads, goal at most
# 1.5. A quick run takes the first 100,000 words and names, one round.
if [ -d "$bin/python/wordmatch" ]; then
  index_py() { PYTHONPATH=$bin/python /usr/bin/python3 bench/index_python.py "$@"; }
  index_words=$out/index-words.txt index_names=$out/index-names.txt
  cat /usr/share/dict/american-english /usr/share/dict/british-english-huge /usr/share/dict/ngerman \
    /usr/share/dict/french | LC_ALL=C sort -u >"$index_words"
  index_rounds=5 index_count=1000000
  if $quick; then
    index_rounds=1 index_count=100000
    head -n "$index_count" "$index_words" >"$index_words.head" && mv "$index_words.head" "$index_words"
  fi
  index_py --names "$unicode_data" "$index_count" 2 >"$index_names"
  index_py --keys "$index_words" 4,5,6,7,8,9,10,11,12,13,14 10 1 >"$out/index-keys.txt"
  index_py --keys "$index_names" 4,7,10,14,20 10 3 >"$out/index-name-keys.txt"
  index_py --limit-one "$index_words" "$out/index-keys.txt" "$index_rounds" >"$out/python-index.md"
  index_py --lengths "$index_names" "$out/index-name-keys.txt" "$index_rounds" \
    >"$out/python-lengths.md"
  : >"$out/dask-pairs.md"
  $quick || index_py --dask-pairs "$index_words" 4 8 >"$out/dask-pairs.md"
  rm -f "$index_words" "$index_names"
  index_share=$(awk -F' *[|] *' 'index($0, "| all keys, mean") == 1 { print $6 }' "$out/python-index.md")
  dask_pairs_share=$(awk -F' *[|] *' 'index($0, "| `wordmatch.dask.pairs") == 1 { print $4 }' \
    "$out/dask-pairs.md")
  {
    echo
    echo "## Python: WordList's indexes against the scan (\`WORDMATCH_INDEX=off\`), best of $index_rounds rounds"
    echo
    cat "$out/python-index.md"
    echo
    cat "$out/python-lengths.md"
    if [ -s "$out/dask-pairs.md" ]; then
      echo
      cat "$out/dask-pairs.md"
    fi
    echo
    echo "| goal | measured | met |"
    echo "|---|---:|---|"
    goal_row "\`nearest(key, limit=1)\` through \`with_index(1)\` / the scan, at most 0.05" \
      "$index_share" 0.05
    if [ -n "$dask_pairs_share" ]; then
      goal_row "\`wordmatch.dask.pairs\`, 8 shards on 4 workers / one process on 4 threads, at most 1.5" \
        "$dask_pairs_share" 1.5
    fi
  } >"$out/python-indexes.md"
  cat "$out/python-indexes.md"
  echo "bench: wrote $out/python-indexes.md"
fi
