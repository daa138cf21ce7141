# SPDX-License-Identifier: MIT
# Whole-process time of wordfind -f over wamerican against the number of
# keys, beside a run a key (one key's mean, times the keys), from
# bench/run.sh's by_keys.csv. Call with -e "data='...'; out='...'".
set terminal svg size 720,460 dynamic font "sans,12" background rgb "white"
set output out
set datafile separator ","
set key below
set grid
set logscale xy
set title "Typo keys over the words of wamerican, all cores"
set xlabel "keys"
set ylabel "mean time, whole process (s)"
plot data using 1:2 skip 1 with linespoints pt 7 ps 0.6 lw 2 title 'wordfind -f KEYS (one run)', \
     data using 1:3 skip 1 with linespoints pt 5 ps 0.6 lw 2 title 'wordfind KEY, a run a key'
