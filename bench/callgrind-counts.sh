#!/bin/sh
# Instructions per timed iteration of every benchmark, counted by callgrind. Unlike
# the timings, the counts do not move with the machine's load, so the ratios and the
# scaling can be checked on a busy machine. Takes a few minutes.
#
# Usage: bench/callgrind-counts.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions inside the *Iteration functions, divided by how often they ran.
per_iteration() {
    awk '
        /^summary:/ { total = $2 }
        /^c?fn=\(/ {
            id = $1; sub(/^c?fn=/, "", id)
            if ($0 ~ /Iteration\(/) iteration[id] = 1
            pending = ($1 ~ /^cfn=/) && (id in iteration)
        }
        /^calls=/ { if (pending) { split($1, n, "="); calls += n[2] } pending = 0 }
        END { if (calls > 0) printf "%.0f", total / calls; else printf "-" }
    ' "$1"
}

count() { # program benchmark rows
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --toggle-collect='*Iteration*' \
        --callgrind-out-file="$work/out" "$build/bench/$1" --benchmark_filter="^$2/$3/" \
        --benchmark_min_time=0.01 >"$work/log" 2>&1
    per_iteration "$work/out"
}

printf '%-30s %14s %14s\n' "instructions per iteration" 1000 10000
for benchmark in BuilderEveryPopupFilled BaselineBarHiddenWhileBuilt Builder; do
    printf '%-30s' "$benchmark"
    for rows in 1000 10000; do printf ' %14s' "$(count menu_build_bench $benchmark $rows)"; done
    printf '\n'
done
printf '%-30s %14s %14s\n' "(10 rows a tag)" 1000/10 10000/10
for benchmark in CursorLookup MarkedLookup PointQuery; do
    printf '%-30s' "$benchmark"
    for rows in 1000/10 10000/10; do printf ' %14s' "$(count handle_menu_bench $benchmark $rows)"; done
    printf '\n'
done
printf '%-30s %14s %14s\n' "(report window)" 1000 10000
for benchmark in Report TableWidget; do
    printf '%-30s' "$benchmark"
    for rows in 1000 10000; do printf ' %14s' "$(count report_bench $benchmark $rows)"; done
    printf '\n'
done
