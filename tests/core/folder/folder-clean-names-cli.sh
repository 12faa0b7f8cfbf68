#!/bin/sh
# The developer tool's folder cleanup of a duplicate whose name is not
# UTF-8: the copy goes to the Trash and the outcome is printed, the name
# carried losslessly as a file URL.
set -eu
cli=$1
. "$(dirname "$0")/folder-cli-fixture.sh"
head -c 200000 /dev/urandom >"$tmp/f/a.jpg"
name=$(printf 'caf\351 \377.jpg')
cp "$tmp/f/a.jpg" "$tmp/f/$name"
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --duplicates --yes $roots >"$tmp/out.json"
grep -q '"processed":1' "$tmp/out.json"
grep -q 'caf%E9%20%FF\.jpg' "$tmp/out.json"
[ -f "$tmp/f/a.jpg" ] && [ ! -e "$tmp/f/$name" ]
echo "folder clean, a name that is not UTF-8: ok"
