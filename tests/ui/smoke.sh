#!/usr/bin/env bash
# Starts the real program under Xvfb with a fixture home and fixture XDG
# folders, waits for its window, checks a screenshot (the window's size, not
# blank), then closes the window and expects exit status 0.
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
# The program starts with a clean environment; a sanitized build's options
# (suppressions, leak checking) still reach it.
sanitizer_options=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer_options+=("$name=${!name}"); fi
done

cat > "$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
program="$1"; work="$2"
TESSARY_REPORT_FIRST_SHOW=1 "$program" > "$work/out.log" 2>&1 &
pid=$!
wid=""
# Generous bounds: a loaded CI machine may take long to start the program.
for _ in $(seq 1 600); do
  if grep -q '^first-show ' "$work/out.log" 2>/dev/null; then
    wid="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)"
    [ -n "$wid" ] && break
  fi
  kill -0 "$pid" 2>/dev/null || { echo "smoke: the program ended before showing a window"; cat "$work/out.log"; exit 1; }
  sleep 0.1
done
[ -n "$wid" ] || { echo "smoke: no window appeared"; kill "$pid"; exit 1; }
# The first paint has begun; take the window alone once it is drawn. A loaded
# machine may take several seconds to finish the frame, so the picture is
# taken again until it shows the window (bounded like the start).
for _ in $(seq 1 60); do
  sleep 1
  import -window "$wid" "$work/shot.png"
  size="$(identify -format '%wx%h' "$work/shot.png")"
  colours="$(convert "$work/shot.png" -format '%k' info:)"
  [ "$size" = "1280x840" ] && [ "$colours" -gt 16 ] && break
done
echo "smoke: window $wid, $size, $colours colours"
status=0
[ "$size" = "1280x840" ] || { echo "smoke: expected a 1280x840 window, got $size"; status=1; }
[ "$colours" -gt 16 ] || { echo "smoke: the window looks blank"; status=1; }
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+q
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "smoke: the program did not quit"; kill -9 "$pid"; exit 1; fi
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || { echo "smoke: exit status $rc"; cat "$work/out.log"; status=1; }
exit $status
INNER
chmod +x "$work/inner.sh"

# xvfb-run -a can lose the race for a display number to another server
# starting at the same moment; such a start is retried.
for attempt in 1 2 3; do
  set +e
  env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" \
    TESSARY_RESOURCES="${TESSARY_RESOURCES:-}" MORVANTA_DISABLE_TELEMETRY=1 LANG=C.UTF-8 "${sanitizer_options[@]}" \
    xvfb-run -a -e "$work/xvfb.log" -s "-screen 0 1600x1000x24" "$work/inner.sh" "$program" "$work"
  rc=$?
  set -e
  if [ "$rc" -ne 0 ] && grep -q "Xvfb failed to start\|Server is already active" "$work/xvfb.log" 2>/dev/null; then
    sleep 1
    continue
  fi
  exit "$rc"
done
echo "smoke: Xvfb did not start"
exit 1
