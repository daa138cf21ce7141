# SPDX-License-Identifier: MIT
# Whole-process time of one key over lists of growing size, from
# bench/run.sh's by_size.csv: wordfind on the kernels the CPU chooses and on
# SSE2, ugrep and tre-agrep. Call with -e "data='...'; out='...'".
set terminal svg size 720,460 dynamic font "sans,12" background rgb "white"
set output out
set datafile separator ","
set key below
set grid
set logscale xy
set title "One key (definately) over the first words of a list of 10^7"
set xlabel "words in the list"
set ylabel "mean time, whole process (s)"
plot data using 1:2 skip 1 with linespoints pt 7 ps 0.6 lw 2 title 'wordfind (all cores)', \
     data using 1:3 skip 1 with linespoints pt 9 ps 0.6 lw 2 title 'wordfind, SSE2', \
     data using 1:4 skip 1 with linespoints pt 5 ps 0.6 lw 2 title 'ugrep -x -Z4', \
     data using 1:5 skip 1 with linespoints pt 11 ps 0.6 lw 2 title 'tre-agrep -E 4'
