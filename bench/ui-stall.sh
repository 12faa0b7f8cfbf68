#!/usr/bin/env bash
# The longest main-thread stall while the window runs a quick scan of a
# generated home: tessary-screens --stall opens the window (offscreen) on the
# disk-cleanup section, starts the quick scan and notes how late a 5 ms timer
# ticks. Goal: under 50 ms during the scan.
#
#   bench/ui-stall.sh [--tree DIR] [--screens PATH]
#
# The tree is made by bench/gen-home.py (default: /work/bench-data/m1, a
# million entries; generate it first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=/work/bench-data/m1
screens="$here/../build/tools/tessary-screens"
while (($#)); do
    case "$1" in
        --tree) tree="$2"; shift 2 ;;
        --screens) screens="$2"; shift 2 ;;
        *) echo "usage: $0 [--tree DIR] [--screens PATH]" >&2; exit 2 ;;
    esac
done
[ -x "$screens" ] || { echo "ui-stall: no tessary-screens at $screens (build first)" >&2; exit 1; }
[ -d "$tree/home" ] || { echo "ui-stall: no generated home in $tree (run bench/gen-home.py)" >&2; exit 1; }
TESSARY_RESOURCES="$here/../resources" "$screens" --stall "$tree"
