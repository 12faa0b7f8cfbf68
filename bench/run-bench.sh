#!/usr/bin/env bash
# Times the quick scan and the deep directory measurer against du and gdu on
# one generated home, warm and cold cache, with peak memory from
# /usr/bin/time -v, and the duplicate finder's hashing throughput.
#
#   bench/run-bench.sh --data DIR [--cli PATH] [--runs N] [--tools LIST] [--modes LIST] [--out DIR]
#
#   --data DIR    what gen-home.py made (DIR/home, DIR/root, DIR/manifest.json)
#   --cli PATH    tessary-cli (default: build/tools/tessary-cli of this checkout)
#   --runs N      timed runs per tool and mode; the median is reported (default 3)
#   --tools LIST  comma list of scan, measure, du, gdu (on the home), measure-deep,
#                 du-deep, gdu-deep (on the deep scan's roots), hash (default: all)
#   --modes LIST  warm,cold (default both); cold drops the page cache before
#                 every run, which needs root
#   --out DIR     raw outputs and results.tsv (default DIR/results-<time>)
#
# Prints one table (markdown) on standard output; the load average at the
# start of every run is part of each row, since the machine may be shared.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli="$here/../build/tools/tessary-cli"
data=""
runs=3
tools="scan,measure,du,gdu,measure-deep,du-deep,gdu-deep,hash"
modes="warm,cold"
out=""

while (($#)); do
    case "$1" in
        --data) data=$2; shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --tools) tools=$2; shift 2 ;;
        --modes) modes=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "run-bench: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ -n "$data" && -d "$data/home" ]] || { echo "run-bench: --data DIR (from gen-home.py) is required" >&2; exit 2; }
data=$(cd "$data" && pwd)
home="$data/home"
root="$data/root"
[[ -x "$cli" ]] || { echo "run-bench: no tessary-cli at $cli (build first)" >&2; exit 2; }
cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
[[ -x /usr/bin/time ]] || { echo "run-bench: /usr/bin/time missing (apt-get install time)" >&2; exit 2; }
out=${out:-$data/results-$(date -u +%Y%m%dT%H%M%SZ)}
mkdir -p "$out"
results="$out/results.tsv"
printf 'tool\tmode\trun\tseconds\tpeakRssKiB\tentries\tentriesPerSecond\tload1\tcpuSeconds\n' >"$results"

has() { [[ ",$1," == *",$2,"* ]]; }

# --- machine ------------------------------------------------------------
load1() { cut -d' ' -f1 /proc/loadavg; }
{
    echo "date:    $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "nproc:   $(nproc)"
    echo "cpu:     $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
    echo "memory:  $(free -g | awk '/^Mem:/{print $2 " GiB"}')"
    src=$(df --output=source "$data" | tail -1)
    echo "disk:    $src $(findmnt -no FSTYPE --target "$data") rotational=$(lsblk -dno ROTA "$src" 2>/dev/null | tr -d ' ' || echo '?')"
    echo "kernel:  $(uname -r)"
    echo "load:    $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "cli:     $cli"
} | tee "$out/machine.txt" >&2

can_drop=0
if [[ $(id -u) == 0 ]] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then can_drop=1; fi
if has "$modes" cold && ((can_drop == 0)); then
    echo "note: cold not measurable (cannot write /proc/sys/vm/drop_caches); cold runs skipped" | tee -a "$out/machine.txt" >&2
    modes=${modes//cold/}
fi

# Every entry below the home, odd names included (find prints one byte each).
entries=$(find "$home" -printf x 2>/dev/null | wc -c)
echo "entries: $entries below $home" | tee -a "$out/machine.txt" >&2

# --- one timed run ----------------------------------------------------------
# run TOOL MODE I COMMAND...: runs COMMAND under /usr/bin/time -v and appends
# a row to results.tsv.
run() {
    local tool=$1 mode=$2 i=$3
    shift 3
    if [[ $mode == cold ]]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
    local load
    load=$(load1)
    local base="$out/$tool.$mode.$i"
    if ! /usr/bin/time -v -o "$base.time" "$@" >"$base.out" 2>"$base.err"; then
        echo "run-bench: $tool ($mode) failed, see $base.err" >&2
        return 0
    fi
    local wall rss cpu
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/{n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$base.time")
    rss=$(awk -F': ' '/Maximum resident set size/{print $2}' "$base.time")
    cpu=$(awk -F': ' '/User time|System time/{s+=$2} END{print s}' "$base.time")
    # The measurer's own clock leaves out start-up; /usr/bin/time has only
    # centiseconds, too coarse for a small home.
    local n=$entries
    if [[ $tool == measure* ]]; then
        wall=$(sed -n 's/.*"seconds":\([0-9.e+-]*\).*/\1/p' "$base.out")
    fi
    if [[ $tool == *-deep ]]; then
        n=$deep_entries
    fi
    local eps
    eps=$(awk -v e="$n" -v s="$wall" 'BEGIN{ if (s > 0) printf "%.0f", e / s; else print "-" }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$tool" "$mode" "$i" "$wall" "$rss" "$n" "$eps" "$load" "$cpu" >>"$results"
    printf '  %-12s %-4s run %s: %8.3f s  cpu %7.2f s  %8s KiB  load %s\n' "$tool" "$mode" "$i" "$wall" "$cpu" "$rss" "$load" >&2
}

scan_flag="--quick"
if ! "$cli" scan --help 2>&1 | grep -q -- "--quick"; then
    scan_flag="--stages systemCache,devCache,simRuntime,trash"
    echo "note: this tessary-cli has no 'scan --quick'; timing 'scan $scan_flag' instead" | tee -a "$out/machine.txt" >&2
fi
if has "$tools" gdu && ! command -v gdu >/dev/null; then
    echo "note: gdu not installed; gdu skipped (apt-get install gdu)" | tee -a "$out/machine.txt" >&2
    tools=${tools//gdu/}
fi

# The command of each tool, in the array `cmd`. All tools of one run go one
# after the other, so that a change of the machine's load touches each alike.
# shellcheck disable=SC2206,SC2016
command_of() {
    case "$1" in
        scan) cmd=("$cli" scan $scan_flag --home "$home" --root "$root") ;;
        measure) cmd=("$cli" measure "$home" --home "$home" --no-count) ;;
        measure-deep) cmd=("$cli" measure --deep-roots --home "$home" --root "$root" --no-count) ;;
        du) cmd=(du -sB1 "$home") ;;
        gdu) cmd=(gdu -npc "$home") ;;
        du-deep) cmd=(du -sB1 "${deep_roots[@]}") ;;
        # gdu measures one folder per call.
        gdu-deep) cmd=(sh -c 'for r; do gdu -npc "$r" || exit 1; done' gdu-deep "${deep_roots[@]}") ;;
    esac
}
timed=()
for t in scan measure measure-deep du gdu du-deep gdu-deep; do has "$tools" "$t" && timed+=("$t"); done

# The deep scan's own roots (what measure-deep walks), for du and gdu on the
# same roots.
deep_roots=()
deep_entries=0
if has "$tools" measure-deep || has "$tools" du-deep || has "$tools" gdu-deep; then
    deep_json=$("$cli" measure --deep-roots --home "$home" --root "$root")
    mapfile -t deep_roots < <(python3 -c 'import json,sys; print("\n".join(json.loads(sys.argv[1])["roots"]))' "$deep_json")
    deep_entries=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["entries"])' "$deep_json")
    echo "deep roots: ${#deep_roots[@]} folders, $deep_entries entries" | tee -a "$out/machine.txt" >&2
fi

for mode in warm cold; do
    has "$modes" "$mode" || continue
    if [[ $mode == warm ]]; then
        # Warm: the tree's metadata (and what the scan reads) in the cache.
        echo "warming the cache" >&2
        find "$home" "$root" -printf x >/dev/null 2>&1 || true
        if has "$tools" scan; then
            command_of scan
            "${cmd[@]}" >/dev/null 2>&1 || true
        fi
    fi
    for ((i = 1; i <= runs; i++)); do
        for t in "${timed[@]}"; do
            command_of "$t"
            run "$t" "$mode" "$i" "${cmd[@]}"
        done
    done
done

# --- hashing throughput -------------------------------------------------------
if has "$tools" hash; then
    # The planted duplicates holding real data, read once so that they are
    # warm; hashed whole on one thread by the engine's hash, and by OpenSSL.
    mapfile -t files < <(python3 - "$data/manifest.json" "$home" <<'EOF'
import json, os, sys
m = json.load(open(sys.argv[1]))
seen = set()
for d in m["duplicates"]:
    p = os.path.join(sys.argv[2], d["path"])
    st = os.stat(p)
    # Written copies only: their blocks are real data, not holes.
    if st.st_blocks * 512 >= st.st_size and d["group"].startswith(("256m", "real")) and st.st_ino not in seen:
        seen.add(st.st_ino)
        print(p)
EOF
)
    if ((${#files[@]} == 0)); then
        echo "note: no written duplicates in $data; hashing skipped" | tee -a "$out/machine.txt" >&2
    else
        cat "${files[@]}" >/dev/null
        bytes=$(stat -c %s "${files[@]}" | awk '{s+=$1} END{print s}')
        for ((i = 1; i <= runs; i++)); do
            load=$(load1)
            "$cli" measure --hash "${files[@]}" >"$out/hash.$i.out"
            gbs=$(sed -n 's/.*"gigabytesPerSecond":\([0-9.e+-]*\).*/\1/p' "$out/hash.$i.out")
            s=$(sed -n 's/.*"seconds":\([0-9.e+-]*\).*/\1/p' "$out/hash.$i.out")
            printf 'hash\twarm\t%s\t%s\t-\t%s bytes\t%s GB/s\t%s\t-\n' "$i" "$s" "$bytes" "$gbs" "$load" >>"$results"
            start=$(date +%s.%N)
            openssl dgst -sha256 "${files[@]}" >/dev/null
            s2=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{print b - a}')
            printf 'openssl-sha256\twarm\t%s\t%s\t-\t%s bytes\t%s GB/s\t%s\t-\n' "$i" "$s2" "$bytes" \
                "$(awk -v n="$bytes" -v s="$s2" 'BEGIN{printf "%.2f", n / s / 1e9}')" "$load" >>"$results"
            printf '  hash warm run %s: %s GB/s (one thread); openssl %s s\n' "$i" "$gbs" "$s2" >&2
        done
    fi
fi

# --- the quick scan's own stage times (standard error of the scan runs) -------
if has "$tools" scan && ls "$out"/scan.*.err >/dev/null 2>&1; then
    for f in "$out"/scan.*.err; do
        echo "== $(basename "$f")"
        cat "$f"
    done >"$out/scan-stages.txt"
fi

# --- summary ----------------------------------------------------------------
echo
echo "| tool | cache | seconds (median of $runs) | CPU s (median) | peak RSS MiB | entries/s | load (1 min) |"
echo "|---|---|---:|---:|---:|---:|---|"
awk -F'\t' 'NR > 1 && $1 !~ /hash|openssl/ { key = $1 "\t" $2; n[key]++; t[key, n[key]] = $4; r[key, n[key]] = $5; u[key, n[key]] = $9; e[key] = $6;
                 l[key] = (l[key] == "" ? $8 : l[key] " " $8); if (!(key in order)) { order[key] = ++k; keys[k] = key } }
     END { for (j = 1; j <= k; j++) { key = keys[j]; c = n[key];
             for (a = 1; a <= c; a++) { ts[a] = t[key, a]; rs[a] = r[key, a]; us[a] = u[key, a] }
             for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++) { if (ts[b] < ts[a]) { x = ts[a]; ts[a] = ts[b]; ts[b] = x }
                                                                 if (rs[b] < rs[a]) { x = rs[a]; rs[a] = rs[b]; rs[b] = x }
                                                                 if (us[b] < us[a]) { x = us[a]; us[a] = us[b]; us[b] = x } }
             med = ts[int((c + 1) / 2)]; rss = rs[c]; cpu = us[int((c + 1) / 2)]; split(key, kk, "\t")
             printf "| %s | %s | %.3f | %.2f | %.1f | %.0f | %s |\n", kk[1], kk[2], med, cpu, rss / 1024, e[key] / med, l[key] } }' "$results"
if grep -q '^hash' "$results"; then
    echo
    echo "| hashing (one thread, warm) | GB/s per run | load (1 min) |"
    echo "|---|---|---|"
    for t in hash openssl-sha256; do
        awk -F'\t' -v t="$t" '$1 == t { g = g (g == "" ? "" : ", ") $7; l = l (l == "" ? "" : " ") $8 }
             END { if (g != "") printf "| %s | %s | %s |\n", (t == "hash" ? "tessary (Sha256::hashFile)" : "openssl dgst -sha256"), g, l }' "$results"
    done
fi
echo
echo "raw outputs: $out"
