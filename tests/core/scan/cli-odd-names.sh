#!/bin/sh
# The developer tool prints a finding whose folder name is not valid UTF-8
# instead of failing on it.
set -eu
cli="$1"
resources="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
odd="$work/home/Library/Caches/$(printf 'odd\377name')"
mkdir -p "$odd" "$work/root" "$work/data"
head -c 6000000 /dev/zero > "$odd/blob"
"$cli" scan --stages systemCache --home "$work/home" --root "$work/root" --data "$work/data" \
    --resources "$resources" 2>/dev/null
