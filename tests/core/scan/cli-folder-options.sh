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

# A cache folder holding a repository is the user's work, not a cache: it is
# refused and said so, and nothing of it is offered.
mkdir -p "$work/projects/app/.git"
head -c 6000000 /dev/zero > "$work/projects/app/build.tar"
mkdir -p "$work/projects/notes"
head -c 6000000 /dev/zero > "$work/projects/notes/draft.log.1"
"$cli" scan --all --home "$home" --root "$work/root" --data "$work/data" \
    --cache "$work/projects" --state "$work/projects" --resources "$resources" >"$work/out" 2>"$work/err"
if grep -q 'projects' "$work/out"; then
    echo "offered the user's projects:"; cat "$work/out"; exit 1
fi
test "$(grep -c -- "--cache names $work/projects, which holds $work/projects/app/.git" "$work/err")" = 1
test "$(grep -c -- "--state names $work/projects, which holds" "$work/err")" = 1

# The home bind-mounted at another path (no link to resolve) is the home:
# as the cache and the state folder it offers nothing of the user's files.
# Only where the kernel gives this process a mount namespace of its own.
mkdir -p "$home/Documents/server" "$work/bind"
head -c 6000000 /dev/zero > "$home/Documents/server/app.log.1"
if unshare -rm sh -c 'mount --bind "$1" "$2"' sh "$home" "$work/bind" 2>/dev/null; then
    unshare -rm sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$home" "$work/bind" \
        "$cli" scan --all --home "$home" --root "$work/root" --data "$work/data" \
        --cache "$work/bind" --state "$work/bind" --resources "$resources" >"$work/out" 2>"$work/err"
    if grep -q 'Documents\|Pictures\|bind' "$work/out"; then
        echo "offered the user's own folders through a bind mount:"; cat "$work/out"; exit 1
    fi
    test "$(grep -c -- '--cache names .*bind' "$work/err")" = 1
    test "$(grep -c -- '--state names .*bind' "$work/err")" = 1
else
    echo "no mount namespace here: the bind mount case is left out"
fi
echo "folders replaced"
