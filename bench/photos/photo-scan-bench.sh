#!/usr/bin/env bash
# Times a cold `tessary-cli photos scan` against `findimagedupes` on the
# same real photographs, both restricted to the same two cores.
#
#   bench/photos/photo-scan-bench.sh --data DIR [--cli PATH] [--runs N] [--cores LIST] [--count N]
#
#   --data DIR    receives photos/ (made once from the packaged wallpapers,
#                 see below, and reused), and one results-<time> folder a run
#   --cli PATH    tessary-cli (default: build/tools/tessary-cli of this checkout)
#   --runs N      timed runs of each tool; the median is reported (default 3)
#   --cores LIST  the CPUs both tools are pinned to (taskset -c; default 0,1)
#   --count N     photographs in the set (default 137)
#
# The photographs: the JPEG wallpapers of mate-backgrounds and
# lomiri-wallpapers-16.04 (installed by scripts/install-deps), each saved
# again by ffmpeg at quality 2 (about JPEG 90) as the whole frame at 4000,
# 2048 and 1024 pixels on its long side and two overlapping crops of 80%
# at 3000 (a pair of similar shots), never enlarged: 1024 to 4000 pixels,
# the first N of these in name order.
#
# Each run, the tools one after the other so that a change of load touches
# both, each after `sync; echo 3 > /proc/sys/vm/drop_caches`:
#   photos scan       tessary-cli photos scan --library photos --home H, H a
#                     new empty home (no index, no analysis, no verdicts)
#   findimagedupes    findimagedupes -R photos, without a fingerprint file
# Seconds, CPU (user + system) and peak memory from /usr/bin/time -v. Prints
# a markdown table on standard output; raw outputs go to the results folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli="$here/../../build/tools/tessary-cli"
data=""
runs=3
cores=0,1
count=137
while (($#)); do
    case "$1" in
        --data) data=$2; shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --cores) cores=$2; shift 2 ;;
        --count) count=$2; shift 2 ;;
        -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
        *) echo "photo-scan-bench: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ -n "$data" ]] || { echo "photo-scan-bench: --data DIR is required" >&2; exit 2; }
mkdir -p "$data"
data=$(cd "$data" && pwd)
[[ -x "$cli" ]] || { echo "photo-scan-bench: no tessary-cli at $cli (build first)" >&2; exit 2; }
for tool in findimagedupes ffmpeg taskset /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "photo-scan-bench: $tool missing (scripts/install-deps)" >&2; exit 2; }
done
if [[ ! -w /proc/sys/vm/drop_caches ]]; then
    echo "photo-scan-bench: cold not measurable (cannot write /proc/sys/vm/drop_caches)" >&2
    exit 2
fi

photos="$data/photos"
if [[ ! -f "$photos/.complete-$count" ]]; then
    rm -rf "$photos"
    mkdir -p "$photos"
    made=0
    while IFS= read -r source; do
        base=$(basename "$source" .jpg)
        for variant in 4000 2048 1024 crop-a crop-b; do
            ((made < count)) || break
            case $variant in
                crop-a) vf="crop=iw*0.8:ih*0.8:iw*0.1:ih*0.1" side=3000 ;;
                crop-b) vf="crop=iw*0.8:ih*0.8:iw*0.13:ih*0.12" side=3000 ;;
                *) vf="null" side=$variant ;;
            esac
            ffmpeg -nostdin -loglevel error -y -i "$source" \
                -vf "$vf,scale=w='min($side,iw)':h='min($side,ih)':force_original_aspect_ratio=decrease" \
                -q:v 2 "$photos/${base}_$variant.jpg"
            made=$((made + 1))
        done
    done < <(find /usr/share/backgrounds -name '*.jpg' -size +60k ! -name 'Elephants_*' | sort)
    ((made == count)) || { echo "photo-scan-bench: only $made photographs could be made" >&2; exit 2; }
    touch "$photos/.complete-$count"
fi

out="$data/results-$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$out"
results="$out/results.tsv"
printf 'tool\trun\tseconds\tcpu\trss_kib\tload1\n' >"$results"
load1() { cut -d' ' -f1 /proc/loadavg; }
cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }
# Seconds, CPU seconds and peak KiB from a /usr/bin/time -v report.
measures() {
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
                /User time/ { c += $2 } /System time/ { c += $2 } /Maximum resident/ { r = $2 }
                END { printf "%.2f\t%.2f\t%d", s, c, r }' "$1"
}

echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ), cores $cores, $(find "$photos" -name '*.jpg' | wc -l) photographs," \
    "$(du -sh "$photos" | cut -f1)" >&2
for run in $(seq 1 "$runs"); do
    home="$out/home-$run"
    mkdir -p "$home"
    l=$(load1)
    cold
    /usr/bin/time -v -o "$out/scan.$run.time" taskset -c "$cores" \
        "$cli" photos scan --library "$photos" --home "$home" >"$out/scan.$run.json" 2>"$out/scan.$run.err"
    printf 'photos scan\t%s\t%s\t%s\n' "$run" "$(measures "$out/scan.$run.time")" "$l" >>"$results"
    l=$(load1)
    cold
    /usr/bin/time -v -o "$out/fid.$run.time" taskset -c "$cores" \
        findimagedupes -R "$photos" >"$out/fid.$run.out" 2>"$out/fid.$run.err"
    printf 'findimagedupes\t%s\t%s\t%s\n' "$run" "$(measures "$out/fid.$run.time")" "$l" >>"$results"
done

python3 - "$results" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter='\t'))
tools = ['photos scan', 'findimagedupes']
med = {t: {k: statistics.median(float(r[k]) for r in rows if r['tool'] == t) for k in ('seconds', 'cpu', 'rss_kib')}
       for t in tools}
print('| tool | seconds (median) | seconds, each run | CPU s | peak RSS MiB | × findimagedupes |')
print('|---|---:|---|---:|---:|---:|')
for t in tools:
    each = ', '.join(r['seconds'] for r in rows if r['tool'] == t)
    m = med[t]
    print(f"| {t} | {m['seconds']:.2f} | {each} | {m['cpu']:.2f} | {m['rss_kib'] / 1024:.1f} | "
          f"{m['seconds'] / med['findimagedupes']['seconds']:.2f} |")
print('\nload average (1 min) at each run: ' + ', '.join(r['load1'] for r in rows))
EOF
