#!/usr/bin/env bash
# Times two builds of `tessary-cli scan --quick` and gdu on one generated
# home, interleaved (A, B, gdu in every repetition, so a change in the
# machine's load touches all three), warm and cold, and prints one line per
# run: home mode run tool seconds peakRssKiB cpuSeconds load1.
#
#   bench/scan-ab.sh --data DIR --a CLI --b CLI [--runs N] [--modes LIST]
#
# Cold drops the page cache before every run, which needs root.
set -euo pipefail
data="" a="" b="" runs=3 modes="warm cold"
while (($#)); do
    case "$1" in
        --data) data=$2; shift 2 ;;
        --a) a=$2; shift 2 ;;
        --b) b=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --modes) modes=${2//,/ }; shift 2 ;;
        *) echo "scan-ab: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ -d "$data/home" && -x "$a" && -x "$b" ]] || { echo "scan-ab: --data DIR --a CLI --b CLI" >&2; exit 2; }
home=$data/home root=$data/root
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
"$a" scan --quick --home "$home" --root "$root" >/dev/null 2>&1  # warms the cache
for mode in $modes; do
    for i in $(seq 1 "$runs"); do
        for tool in a b gdu; do
            if [[ $mode == cold ]]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
            load=$(cut -d' ' -f1 /proc/loadavg)
            case $tool in
                a) cmd=("$a" scan --quick --home "$home" --root "$root") ;;
                b) cmd=("$b" scan --quick --home "$home" --root "$root") ;;
                gdu) cmd=(gdu -npc "$home") ;;
            esac
            /usr/bin/time -f "%e %M %U %S" -o "$timing" "${cmd[@]}" >/dev/null 2>&1
            read -r wall rss user sys <"$timing"
            echo "$(basename "$data") $mode $i $tool $wall $rss $(awk -v u="$user" -v s="$sys" 'BEGIN{print u + s}') $load"
        done
    done
done
