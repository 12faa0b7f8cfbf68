# Sourced by the developer tool's folder scripts: a temporary fixture home,
# removed on exit, with an empty folder "$tmp/f" to clean, and in $roots the
# options that point the tool at it.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/data" "$tmp/cache" "$tmp/state" "$tmp/f"
# shellcheck disable=SC2034
roots="--home $tmp/home --data $tmp/data --cache $tmp/cache --state $tmp/state"
