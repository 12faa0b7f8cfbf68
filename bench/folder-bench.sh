#!/usr/bin/env bash
# Times `tessary-cli folder scan` stage by stage on the folder gen-folder.py
# made, warm (page cache filled by a first pass), and compares its
# exact-duplicate pass with `jdupes -r` on the same folder.
#
#   bench/folder-bench.sh --data DIR [--cli PATH] [--runs N]
#
#   --data DIR   what gen-folder.py made (DIR/folder, DIR/media-only)
#   --cli PATH   tessary-cli (default: build/tools/tessary-cli of this checkout)
#   --runs N     timed runs of each row; the median is reported (default 3)
#
# Rows, each run one after the other so that a change of load touches all:
#   scan, fresh fingerprint cache   every stage, the videos decoded
#   scan, warm fingerprint cache    the rerun: no frame decoded
#   exact (folder exact)            the inventory and the exact-duplicate pass alone
#   jdupes -r DIR/folder            every file of the folder
#   jdupes -r DIR/media-only        hard links to just the photos and clips
# Prints markdown tables on standard output; raw outputs go to DIR/results-<time>.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli="$here/../build/tools/tessary-cli"
data=""
runs=3
while (($#)); do
    case "$1" in
        --data) data=$2; shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) echo "folder-bench: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ -n "$data" && -d "$data/folder" ]] || { echo "folder-bench: --data DIR (from gen-folder.py) is required" >&2; exit 2; }
data=$(cd "$data" && pwd)
[[ -x "$cli" ]] || { echo "folder-bench: no tessary-cli at $cli (build first)" >&2; exit 2; }
command -v jdupes >/dev/null || { echo "folder-bench: jdupes missing (scripts/install-deps)" >&2; exit 2; }
out="$data/results-$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$out"
results="$out/results.tsv"
printf 'row\trun\tenumerate\tdedup\tsimilar\tcompress\texact\ttotal\tload1\n' >"$results"

load1() { cut -d' ' -f1 /proc/loadavg; }
now() { date +%s.%N; }
# The value of one key of the "times {...}" line a run printed on standard error.
field() { sed -n 's/^times //p' "$1" | python3 -c "import json,sys; print(json.load(sys.stdin).get('$2', ''))"; }

echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ), nproc $(nproc), $(tr -d '\n ' <"$data/manifest.json")" >&2

# Warm the page cache with every file's bytes.
jdupes -r -q "$data/folder" >/dev/null
# The tool never creates the folders it is given.
mkdir -p "$out/warmup-cache"
"$cli" folder scan "$data/folder" --cache "$out/warmup-cache" >/dev/null 2>&1

for run in $(seq 1 "$runs"); do
    cache="$out/cache-$run"
    mkdir -p "$cache"
    for row in scan-fresh scan-warm; do
        l=$(load1)
        "$cli" folder scan "$data/folder" --cache "$cache" >"$out/$row-$run.json" 2>"$out/$row-$run.err"
        e="$out/$row-$run.err"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t\t%s\t%s\n' "$row" "$run" "$(field "$e" enumerate)" "$(field "$e" dedup)" \
            "$(field "$e" similar)" "$(field "$e" compress)" "$(field "$e" total)" "$l" >>"$results"
    done
    for target in folder media-only; do
        l=$(load1)
        "$cli" folder exact "$data/$target" >"$out/exact-$target-$run.json" 2>"$out/exact-$target-$run.err"
        e="$out/exact-$target-$run.err"
        printf 'exact-%s\t%s\t%s\t\t\t\t%s\t%s\t%s\n' "$target" "$run" "$(field "$e" enumerate)" "$(field "$e" exact)" \
            "$(field "$e" total)" "$l" >>"$results"
        l=$(load1)
        t0=$(now)
        jdupes -r -q "$data/$target" >"$out/jdupes-$target-$run.txt"
        t1=$(now)
        printf 'jdupes-%s\t%s\t\t\t\t\t\t%s\t%s\n' "$target" "$run" "$(python3 -c "print($t1 - $t0)")" "$l" >>"$results"
    done
done

python3 - "$results" <<'PY'
import csv, statistics, sys
rows = {}
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    rows.setdefault(r["row"], []).append(r)
def med(name, col):
    vals = [float(r[col]) for r in rows.get(name, []) if r[col]]
    return statistics.median(vals) if vals else None
def fmt(v):
    return "" if v is None else f"{v:.3f}"
loads = sorted(float(r["load1"]) for rs in rows.values() for r in rs)
print(f"load1 during the runs: {loads[0]:.1f} to {loads[-1]:.1f}\n")
print("| scan (median s) | enumerate | dedup | similar | compress | total |")
print("|---|---|---|---|---|---|")
for name, label in (("scan-fresh", "fresh fingerprint cache"), ("scan-warm", "warm fingerprint cache")):
    print(f"| {label} | " + " | ".join(fmt(med(name, c)) for c in ("enumerate", "dedup", "similar", "compress", "total")) + " |")
print()
print("| exact duplicates (median s) | listing | exact pass | listing + exact | jdupes -r | ratio (exact pass) | ratio (listing + exact) |")
print("|---|---|---|---|---|---|---|")
for target in ("folder", "media-only"):
    e, x, t, j = (med(f"exact-{target}", "enumerate"), med(f"exact-{target}", "exact"), med(f"exact-{target}", "total"),
                  med(f"jdupes-{target}", "total"))
    print(f"| {target} | {fmt(e)} | {fmt(x)} | {fmt(t)} | {fmt(j)} | {x / j:.2f}x | {t / j:.2f}x |")
PY
echo "raw results: $out" >&2
