#!/bin/sh
# Runs one test program on its own X display. xvfb-run -a can lose the race
# for a display number to a server starting at the same moment; such a start
# is retried.
set -u
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2 3; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -e "$log" -s "-screen 0 1600x1000x24" "$@"
  rc=$?
  if [ "$rc" -ne 0 ] && grep -q "Xvfb failed to start\|Server is already active" "$log" 2>/dev/null; then
    continue
  fi
  exit "$rc"
done
echo "under-xvfb: Xvfb did not start after $attempt attempts"
exit 1
