# edit_distance and edlib time per call against word length (both words n
# bytes), from bench/run.sh's by_length.csv. Call with -e "data='...'; out='...'".
set terminal svg size 720,420 dynamic font "sans,12" background rgb "white"
set output out
set datafile separator ","
set key top left
set grid
set title "One distance call, two random words of n bytes each"
set xlabel "word length n (bytes)"
set ylabel "median time per call (ns)"
set xrange [1:40]
set yrange [0:*]
plot data using 1:2 skip 1 with linespoints pt 7 ps 0.5 lw 2 title "edit\\_distance (one 41-cell row)", \
     data using 1:3 skip 1 with linespoints pt 5 ps 0.5 lw 2 title "edlib (EDLIB\\_MODE\\_NW, distance only)"
