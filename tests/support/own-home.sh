#!/bin/sh
# Runs one test command with HOME and the XDG folders in a fresh temporary
# folder of its own, removed afterwards, so that no test reads or writes the
# real home folder. Every test registered with add_test runs through this;
# a test that needs a particular home names it in its own command, since the
# variables set here replace those of the test's environment.
home=$(mktemp -d "${TMPDIR:-/tmp}/tessary-test-home.XXXXXX") || exit 1
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
  TESSARY_TEST_RUN=1
"$@"
status=$?
chmod -R u+rwx "$home" 2>/dev/null
rm -rf "$home"
exit $status
