#!/usr/bin/env bash
# Draws the PSS of the client's process tree per cycle from bench_endurance's
# table (its stdout) into a PNG, with the client's descriptors and threads on
# a second axis. Needs gnuplot (tools/setup.sh installs gnuplot-nox).
#
#   build/bin/bench_endurance --cycles 200 > endurance.tsv
#   bench/endurance/plot.sh endurance.tsv endurance.png
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 TABLE.tsv OUT.png" >&2
  exit 2
fi
table=$1
out=$2
[[ -r $table ]] || { echo "$0: cannot read $table" >&2; exit 1; }

# Only the cycles' lines (the first field a number); the start and the
# command visits are drawn as levels of their own.
cycles=$(mktemp)
trap 'rm -f "$cycles"' EXIT
awk -F'\t' '$1 ~ /^[0-9]+$/' "$table" >"$cycles"
[[ -s $cycles ]] || { echo "$0: no cycle lines in $table" >&2; exit 1; }
firstOwn=$(awk -F'\t' 'NR == 1 { print $3 / 1024 }' "$cycles")
start=$(awk -F'\t' '$1 == "start" { print $3 / 1024 }' "$table")
end=$(awk -F'\t' '$1 ~ /^commands-/ { v = $3 / 1024 } END { print v }' "$table")
# The right axis leaves room above the highest count, so a level line
# is never drawn on the frame.
countTop=$(awk -F'\t' '{ m = ($5 > m ? $5 : m); m = ($6 > m ? $6 : m) } END { print int(m * 1.5) + 1 }' "$cycles")
title=$(awk 'NR == 1 && /^#/ { sub(/^# */, ""); print }' "$table" | sed 's/"/'"'"'/g')

gnuplot <<GP
set terminal pngcairo size 1100,600 font "DejaVu Sans,10"
set output "$out"
set title "$title" noenhanced font ",9"
set xlabel "open/close cycle of the game window"
set ylabel "PSS of the client's process tree (MiB)"
set y2label "client: open descriptors, threads"
set ytics nomirror
set y2tics
set grid ytics
set key bottom right
set datafile separator "\t"
set yrange [0:*]
set y2range [0:$countTop]
plot "$cycles" using 1:(\$2/1024) with linespoints pt 7 ps 0.4 lw 1.5 title "PSS after the cycle", \
     "$cycles" using 1:(\$3/1024) with linespoints pt 7 ps 0.4 lw 1.5 title "of it anonymous and shared memory (settled)", \
     $firstOwn * 1.1 with lines dt 2 lc rgb "red" title "anonymous and shared after the first cycle + 10 %", \
     ${start:-NaN} with lines dt 3 lc rgb "gray" title "anonymous and shared at start-up", \
     ${end:-NaN} with lines dt 4 lc rgb "dark-green" title "anonymous and shared after the page commands", \
     "$cycles" using 1:5 axes x1y2 with lines lc rgb "orange" title "client fds", \
     "$cycles" using 1:6 axes x1y2 with lines lc rgb "purple" title "client threads"
GP
echo "$out"
