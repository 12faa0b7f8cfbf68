#!/usr/bin/env bash
# The program answers --help and --version without a window, and without a
# display says so in one line (with the xvfb-run form) and exits 1 instead of
# aborting.
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "program-args: $*"; status=1; }

out="$("$program" --help 2>&1)"; rc=$?
[ "$rc" -eq 0 ] || fail "--help exited $rc"
grep -q '^Usage: tessary ' <<<"$out" || fail "--help printed: $out"

out="$("$program" --version 2>&1)"; rc=$?
[ "$rc" -eq 0 ] || fail "--version exited $rc"
grep -Eq '^Tessary [0-9]+\.[0-9]+' <<<"$out" || fail "--version printed: $out"

for platform in "" xcb wayland; do
  env -i PATH="$PATH" HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" XDG_CACHE_HOME="$work" \
    XDG_STATE_HOME="$work" ${platform:+QT_QPA_PLATFORM=$platform} "$program" > "$work/out" 2> "$work/err"
  rc=$?
  [ "$rc" -eq 1 ] || fail "without a display (platform '$platform') the exit status is $rc"
  [ "$(wc -l < "$work/err")" -eq 1 ] || fail "without a display: $(cat "$work/err")"
  grep -q 'no display' "$work/err" && grep -q 'xvfb-run' "$work/err" || fail "without a display: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "without a display it printed: $(cat "$work/out")"
done
exit $status
