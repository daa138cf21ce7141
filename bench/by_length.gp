# SPDX-License-Identifier: MIT
# Time per distance call against word length (both words n bytes), from
# bench/run.sh's by_length.csv: edit_distance, the scalar row and, when
# peers is 3, edlib. Call with -e "data='...'; out='...'; peers=N".
set terminal svg size 720,460 dynamic font "sans,12" background rgb "white"
set output out
set datafile separator ","
set key below
set grid
set title "One distance call, two random words of n bytes each"
set xlabel "word length n (bytes)"
set ylabel "median time per call (ns)"
set xrange [1:40]
set yrange [0:*]
ours = "with linespoints pt 7 ps 0.5 lw 2 title 'edit\\_distance (SSE2 wavefront)'"
row = "with linespoints pt 9 ps 0.5 lw 2 title 'scalar row (portable)'"
peer = "with linespoints pt 5 ps 0.5 lw 2 title 'edlib (EDLIB\\_MODE\\_NW, distance only)'"
if (peers > 2) {
  plot data using 1:2 skip 1 @ours, data using 1:3 skip 1 @row, data using 1:4 skip 1 @peer
} else {
  plot data using 1:2 skip 1 @ours, data using 1:3 skip 1 @row
}
