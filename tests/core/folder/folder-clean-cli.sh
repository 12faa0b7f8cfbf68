#!/bin/sh
# The developer tool's folder cleanup over a fixture home: the review alone
# changes nothing; with --yes the duplicate copies go to the fixture's Trash,
# the keeper stays and the history has one folder record.
set -eu
cli=$1
. "$(dirname "$0")/folder-cli-fixture.sh"
mkdir "$tmp/f/sub"
head -c 200000 /dev/urandom >"$tmp/f/a.jpg"
cp "$tmp/f/a.jpg" "$tmp/f/sub/b.jpg"
cp "$tmp/f/a.jpg" "$tmp/f/c.jpg"
# shellcheck disable=SC2086
"$cli" folder clean "$tmp/f" --duplicates $roots | grep -q '"flow":"review"'
[ -f "$tmp/f/c.jpg" ] && [ -f "$tmp/f/sub/b.jpg" ]
# shellcheck disable=SC2086
XDG_DATA_HOME="$tmp/data" "$cli" folder clean "$tmp/f" --duplicates --yes $roots >"$tmp/out.json"
grep -q '"freedBytes":400000' "$tmp/out.json"
grep -q '"processed":2' "$tmp/out.json"
[ -f "$tmp/f/a.jpg" ] && [ ! -e "$tmp/f/c.jpg" ] && [ ! -e "$tmp/f/sub/b.jpg" ]
[ -f "$tmp/data/Trash/files/c.jpg" ] && [ -f "$tmp/data/Trash/files/b.jpg" ]
grep -rq '"kind":"folder"' "$tmp/data/Tessary"
echo "folder clean: ok"
