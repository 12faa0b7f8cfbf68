#!/bin/sh
# The media tool's export leaves its result in the folder it is given under
# the source's name, visible, with no scratch file beside it; a second export
# takes a free name beside the first instead of replacing it.
set -eu
cli="$1"
clip="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
for run in 1 2; do
  "$cli" media export "$clip" --out "$work/out" --quality low360 --type mov >/dev/null 2>&1
done
echo "left: $(cd "$work/out" && LC_ALL=C ls -A | tr '\n' ' ')"
