#!/usr/bin/env bash
# The program answers --help and --version without a window, refuses an
# unknown option with its usage and status 2, without a display says so in
# one line (with the xvfb-run form) and exits 1 instead of aborting, and a
# SIGTERM (a logout) ends it cleanly, its private scratch folders removed.
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "program-args: $*"; status=1; }
# The program starts with a clean environment; a sanitized build's options
# (suppressions, leak checking) still reach it.
sanitizer_options=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer_options+=("$name=${!name}"); fi
done

out="$("$program" --help 2>&1)"; rc=$?
[ "$rc" -eq 0 ] || fail "--help exited $rc"
grep -q '^Usage: tessary ' <<<"$out" || fail "--help printed: $out"

out="$("$program" --version 2>&1)"; rc=$?
[ "$rc" -eq 0 ] || fail "--version exited $rc"
grep -Eq '^Tessary [0-9]+\.[0-9]+' <<<"$out" || fail "--version printed: $out"

for platform in "" xcb wayland; do
  env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" \
    XDG_STATE_HOME="$work" "${sanitizer_options[@]}" ${platform:+QT_QPA_PLATFORM=$platform} "$program" > "$work/out" 2> "$work/err"
  rc=$?
  [ "$rc" -eq 1 ] || fail "without a display (platform '$platform') the exit status is $rc"
  [ "$(wc -l < "$work/err")" -eq 1 ] || fail "without a display: $(cat "$work/err")"
  grep -q 'no display' "$work/err" && grep -q 'xvfb-run' "$work/err" || fail "without a display: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "without a display it printed: $(cat "$work/out")"
done
out="$("$program" --bogus 2>&1)"; rc=$?
[ "$rc" -eq 2 ] || fail "--bogus exited $rc"
grep -q "unknown option '--bogus'" <<<"$out" && grep -q '^Usage: tessary ' <<<"$out" || fail "--bogus printed: $out"
out="$("$program" -platform offscreen stray 2>&1)"; rc=$?
[ "$rc" -eq 2 ] || fail "a stray argument exited $rc: $out"

mkdir -p "$work/tmp" "$work/home/runtime"
chmod 700 "$work/home/runtime"
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state" XDG_RUNTIME_DIR="$work/home/runtime" TMPDIR="$work/tmp" \
  MORVANTA_DISABLE_TELEMETRY=1 QT_QPA_PLATFORM=offscreen ${TESSARY_RESOURCES:+TESSARY_RESOURCES=$TESSARY_RESOURCES} \
  "$program" > "$work/out" 2> "$work/err" &
pid=$!
# The settings' scratch folder appears as the program starts.
for _ in $(seq 1 300); do [ -n "$(ls -A "$work/tmp")" ] && break; sleep 0.1; done
[ -n "$(ls -A "$work/tmp")" ] || fail "the program made no scratch folder: $(cat "$work/err")"
sleep 1
kill -TERM "$pid"
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then fail "SIGTERM did not end the program"; kill -9 "$pid"; fi
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "after SIGTERM the exit status is $rc: $(cat "$work/err")"
[ -z "$(ls -A "$work/tmp")" ] || fail "SIGTERM left behind: $(ls -A "$work/tmp")"
exit $status
