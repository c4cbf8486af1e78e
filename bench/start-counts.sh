#!/bin/sh
# Instructions of a start to its first frame, counted by callgrind: each side runs
# once under callgrind, which splits its count where the program calls
# QCoreApplication::exit, right after the first frame is out. The first part is the
# start; the second, the teardown, is printed apart. Unlike start_bench's times,
# the counts hardly move with the machine's load (threads make them move by about
# 0.5 M), so the ratios can be checked on a busy machine. Takes about a minute.
#
# Usage: bench/start-counts.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$build/app/sample

# count NAME PROGRAM [ARG...]: runs it under callgrind in the background.
count() {
    name=$1
    shift
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --dump-before='QCoreApplication::exit*' \
        --callgrind-out-file="$work/$name" "$@" >"$work/$name.stdout" 2>"$work/$name.log" &
}

# The instructions in one part, in millions.
part() {
    awk '/^summary:/ { printf "%.2f", $2 / 1e6 }' "$1"
}

count start "$build/app/menudesk" --exit-after-show --work "$sample"
count scripted "$build/app/menudesk" --exit-after-show --work "$sample" MYFORM
count same "$build/bench/same_screen_desktop"
count same_myform "$build/bench/same_screen_desktop" MYFORM
count bare "$build/bench/bare_desktop"
wait

for name in start scripted same same_myform bare; do
    if [ ! -f "$work/$name.1" ] || ! grep -qx shown "$work/$name.stdout"; then
        echo "start-counts: $name did not reach its first frame (see its log below)" >&2
        cat "$work/$name.log" >&2
        exit 1
    fi
done

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

start=$(part "$work/start.1")
scripted=$(part "$work/scripted.1")
same=$(part "$work/same.1")
sameMyform=$(part "$work/same_myform.1")
bare=$(part "$work/bare.1")
echo "Instructions (M) to the first frame; the teardown after it apart"
echo
echo "| side | M to first frame | teardown M | against same screen | against bare desktop |"
echo "|---|---:|---:|---:|---:|"
printf '| start | %s | %s | %s (%s) | %s (%s) |\n' "$start" "$(part "$work/start")" \
    "$(ratio "$start" "$same")" "$same" "$(ratio "$start" "$bare")" "$bare"
printf '| scripted | %s | %s | %s (%s) | %s (%s) |\n' "$scripted" "$(part "$work/scripted")" \
    "$(ratio "$scripted" "$sameMyform")" "$sameMyform" "$(ratio "$scripted" "$bare")" "$bare"
printf '| same screen by hand | %s | %s | | |\n' "$same" "$(part "$work/same")"
printf '| bare Qt desktop | %s | %s | | |\n' "$bare" "$(part "$work/bare")"
