#!/usr/bin/env bash
# Time from launching tessary to its window's first paint, warm (one run
# first to fill the caches), the median of N runs, all under one Xvfb server
# with a fixture home. Goal: under 400 ms.
#
#   bench/launch-time.sh [--app PATH] [--runs N]
#
# Needs xvfb-run (scripts/install-deps). The program prints the wall-clock
# time of its first paint when TESSARY_REPORT_FIRST_SHOW is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app="$here/../build/src/tessary"
runs=10
while (($#)); do
    case "$1" in
        --app) app="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        *) echo "usage: $0 [--app PATH] [--runs N]" >&2; exit 2 ;;
    esac
done
[ -x "$app" ] || { echo "launch-time: no program at $app (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"

cat > "$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
app="$1"; runs="$2"; work="$3"
for i in $(seq 0 "$runs"); do
    start=$(date +%s%N)
    TESSARY_REPORT_FIRST_SHOW=1 "$app" > "$work/run.log" 2>/dev/null &
    pid=$!
    shown=""
    for _ in $(seq 1 600); do
        shown=$(sed -n 's/^first-show \([0-9]*\)$/\1/p' "$work/run.log")
        [ -n "$shown" ] && break
        sleep 0.01
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$shown" ] || { echo "launch-time: run $i showed no window" >&2; exit 1; }
    # Run 0 only warms the caches.
    [ "$i" -eq 0 ] || echo $(( (shown - start) / 1000000 ))
done
INNER
chmod +x "$work/inner.sh"

env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" MORVANTA_DISABLE_TELEMETRY=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$work/inner.sh" "$app" "$runs" "$work" > "$work/times.txt"

sort -n "$work/times.txt" > "$work/sorted.txt"
n=$(wc -l < "$work/sorted.txt")
median=$(awk -v n="$n" '{ v[NR] = $1 } END { if (n % 2) print v[(n + 1) / 2]; else print (v[n / 2] + v[n / 2 + 1]) / 2 }' "$work/sorted.txt")
echo "launch to first shown window, warm, $n runs (ms): $(tr '\n' ' ' < "$work/times.txt")"
echo "median: $median ms (goal: under 400 ms)"
