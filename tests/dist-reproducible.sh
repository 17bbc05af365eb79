#!/bin/sh
# make dist's packing twice, from the same builds, under a different umask,
# time zone and locale: the archives, packages and SHA256SUMS are the same
# bytes. Usage: dist-reproducible.sh NATIVE-BUILD ARM64-BUILD ARMHF-BUILD WINDOWS-BUILD
set -eu
source=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
export TARIFEX_DIST_LINT=no  # make dist lints; here only the bytes count
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

(umask 022; TZ=UTC "$source/tools/dist" "$tmp/first" "$@") >"$tmp/first.log" 2>&1 ||
    { cat "$tmp/first.log" >&2; fail "the first tools/dist failed"; }
(umask 077; TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 "$source/tools/dist" "$tmp/second" "$@") >"$tmp/second.log" 2>&1 ||
    { cat "$tmp/second.log" >&2; fail "the second tools/dist failed"; }
cat "$tmp/first.log"

count=0
for file in "$tmp/first"/*; do
    name=$(basename "$file")
    count=$((count + 1))
    cmp -s "$file" "$tmp/second/$name" || {
        case $name in
            *.tar.gz)
                tar -tvzf "$file" >"$tmp/a"
                tar -tvzf "$tmp/second/$name" >"$tmp/b"
                diff "$tmp/a" "$tmp/b" >&2 || true ;;
        esac
        fail "$name differs between two runs"
    }
done
# Four archives, three packages and SHA256SUMS.
[ "$count" -eq 8 ] || { ls -l "$tmp/first" >&2; fail "$count files, not 8"; }
echo "dist: two runs gave the same $count files"
