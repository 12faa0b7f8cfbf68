#!/usr/bin/env bash
# The folder cleanup's results screen under load: the generated folder is
# scanned with the real engines, then tessary-screens --folder-stall times
# the first paint of the group list after the result and the longest late
# tick of a 5 ms timer while the list is scrolled from top to bottom. A
# second run shows a result of GROUPS duplicate groups over the folder's
# photos (thousands of cards). Goal: no stall of 50 ms or more.
#
#   bench/folder-ui-stall.sh [--data DIR] [--groups N] [--screens PATH] [--sampled]
#
# --sampled runs the tool under perf record and adds the main thread's work
# in its longest intervals (showing, scrolling and choosing together) as the
# profiler sampled it; see bench/sampled-work.py.
#
# DIR is what bench/gen-folder.py --out made (default /tmp/folder-bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=/tmp/folder-bench
groups=5000
screens="$here/../build/tools/tessary-screens"
sampled=0
while (($#)); do
    case "$1" in
        --data) data="$2"; shift 2 ;;
        --groups) groups="$2"; shift 2 ;;
        --screens) screens="$2"; shift 2 ;;
        --sampled) sampled=1; shift ;;
        *) echo "usage: $0 [--data DIR] [--groups N] [--screens PATH] [--sampled]" >&2; exit 2 ;;
    esac
done
[ -x "$screens" ] || { echo "folder-ui-stall: no tessary-screens at $screens (build first)" >&2; exit 1; }
[ -d "$data/folder" ] || { echo "folder-ui-stall: no generated folder in $data (run bench/gen-folder.py)" >&2; exit 1; }
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
profile=()
((sampled)) && profile=(perf record -q -k CLOCK_MONOTONIC -F 4000 -o "$work/perf.data")
for g in 0 "$groups"; do
    TESSARY_RESOURCES="$here/../resources" "${profile[@]}" "$screens" --folder-stall "$data/folder" --groups "$g" \
        2>"$work/err" | grep '^{' || status=1
    if ((sampled)); then "$here/sampled-work.py" "$work/perf.data" "$work/err" | tail -1; fi
done
exit $status
