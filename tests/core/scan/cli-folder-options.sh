#!/bin/sh
# The developer tool's folder options are the folder variables' counterparts:
# a cache or state folder set to the home is replaced by its default below
# the home, said once, and the user's documents are never offered.
set -eu
cli="$1"
resources="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir -p "$home/Documents" "$home/Pictures" "$work/root" "$work/data"
head -c 6000000 /dev/zero > "$home/Documents/backup.tar.gz"
head -c 6000000 /dev/zero > "$home/Pictures/holiday.jpg"
head -c 100000 /dev/zero > "$home/Documents/thesis.tex.1"
"$cli" scan --stages systemCache --home "$home" --root "$work/root" --data "$work/data" \
    --cache "$home" --state "$home" --resources "$resources" >"$work/out" 2>"$work/err"
if grep -q 'Documents\|Pictures' "$work/out"; then
    echo "offered the user's own folders:"; cat "$work/out"; exit 1
fi
test "$(grep -c -- '--cache names' "$work/err")" = 1
test "$(grep -c -- '--state names' "$work/err")" = 1
echo "folders replaced"
