#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# wordfind -w over a real text tree beside the approximate word searches of
# ugrep and tre-agrep, and -w over a text against the same words one a line.
# Writes a section of figures in Markdown to standard output.
# Usage: bench/text_words.sh WORDFIND [TREE] [RUNS]   (TREE: /usr/lib/python3.11)
set -euo pipefail
wordfind=$1
tree=${2:-/usr/lib/python3.11}
runs=${3:-10}
key=recieve
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

# Output goes to a pipe: ugrep stops at the first match when it writes to
# /dev/null. The same files for every tool, by name, as -r walks them: regular files,
# in byte order, symbolic links not followed.
find "$tree" -type f -print0 | sort -z >"$work/files"
files=$(tr -cd '\0' <"$work/files" | wc -c)
bytes=$(xargs -0 cat <"$work/files" | wc -c)

hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-csv "$work/tree.csv" \
  "$wordfind -w -r $key $tree" \
  "ugrep -r -Z3 -w $key $tree" \
  "xargs -0 -a $work/files tre-agrep -3 -w $key" >/dev/null 2>&1
mean() { awk -F, -v row="$1" 'NR == row + 1 { printf "%.4f", $2 }' "$work/tree.csv"; }
wf=$(mean 1) ug=$(mean 2) tre=$(mean 3)
fastest=$(awk -v a="$ug" -v b="$tre" 'BEGIN { print (a < b ? a : b) }')

# Words within the limit (3 for the key): wordfind's distinct words; ugrep's
# distinct matched words (-o); tre-agrep's matching lines, as it has no -o.
wf_words=$("$wordfind" -w -a -r -n 0 "$key" "$tree" | wc -l)
ug_words=$(ugrep -r -a -Z3 -w -o "$key" "$tree" 2>/dev/null | sed 's/^[^:]*://' | sort -u | wc -l)
tre_lines=$(xargs -0 -a "$work/files" tre-agrep -3 -w "$key" 2>/dev/null | wc -l || true)

# One text, and the same words one a line.
find "$tree" -type f -name '*.py' -print0 | sort -z | xargs -0 cat >"$work/text"
text_bytes=$(wc -c <"$work/text")
tr -cs 'A-Za-z0-9_' '\n' <"$work/text" >"$work/list"
hyperfine -N --output=pipe --warmup 2 --runs "$runs" --export-csv "$work/text.csv" \
  "$wordfind -w $key $work/text" "$wordfind $key $work/list" >/dev/null 2>&1
text=$(awk -F, 'NR == 2 { printf "%.4f", $2 }' "$work/text.csv")
list=$(awk -F, 'NR == 3 { printf "%.4f", $2 }' "$work/text.csv")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "## The words of a text: \`$key\` over $tree ($files files, $((bytes / 1048576)) MiB; whole process, means of $runs)"
echo
echo "| search | seconds | share of the fastest peer | within the limit |"
echo "|---|---:|---:|---:|"
echo "| \`wordfind -w -r\` | $wf | $(ratio "$wf" "$fastest") | $wf_words distinct words |"
echo "| \`ugrep -r -Z3 -w\` | $ug | $(ratio "$ug" "$fastest") | $ug_words distinct matched words |"
echo "| \`tre-agrep -3 -w\` (files by name) | $tre | $(ratio "$tre" "$fastest") | $tre_lines matching lines |"
echo
echo "\`wordfind -w\` over the $((text_bytes / 1048576)) MiB of its .py files as one text: $text s; over the same words one a line (\`tr -cs\`): $list s; ratio $(ratio "$text" "$list")."
