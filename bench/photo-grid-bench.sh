#!/usr/bin/env bash
# The Photos grid of many photos scrolled from top to bottom in a window
# under Xvfb: the longest main-thread stall after the first screen of
# thumbnails (a 2 ms timer's late ticks; goal: under 16 ms) and the peak
# resident memory (goal: under 300 MiB). The photos are drawn in memory at
# run time by tessary-screens' stand-in library; nothing is read from disk
# but the thumbnails' own cache, in a temporary folder.
#
#   bench/photo-grid-bench.sh [--count N] [--runs R] [--screens PATH] [--sampled]
#
# --sampled runs the tool under perf record and adds the main thread's work
# in its longest intervals as the profiler sampled it (bench/sampled-work.py:
# in this virtual machine the thread's own clock also counts time the host
# holds its processor).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
count=10000
runs=3
screens="$here/../build/tools/tessary-screens"
sampled=0
while (($#)); do
    case "$1" in
        --count) count="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --screens) screens="$2"; shift 2 ;;
        --sampled) sampled=1; shift ;;
        *) echo "usage: $0 [--count N] [--runs R] [--screens PATH] [--sampled]" >&2; exit 2 ;;
    esac
done
[ -x "$screens" ] || { echo "photo-grid-bench: no tessary-screens at $screens (build first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "photo-grid-bench: xvfb-run is missing" >&2; exit 1; }
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile=()
((sampled)) && profile=(perf record -q -k CLOCK_MONOTONIC -F 4000 -o "$work/perf.data")
for ((i = 1; i <= runs; i++)); do
    echo "run $i of $runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
    TESSARY_RESOURCES="$here/../resources" QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x900x24" "${profile[@]}" "$screens" --photo-grid "$count" 2>"$work/err" ||
        status=1
    if ((sampled)); then "$here/sampled-work.py" "$work/perf.data" "$work/err" | tail -1; fi
done
exit $status
