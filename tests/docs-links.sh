#!/bin/sh
# Every relative link and picture of the README, docs/*.md and the board
# pages names a file of the repository (the part before any "#"); a moved
# page would otherwise leave a dead link behind.
# Usage: docs-links.sh SOURCE-DIR
set -eu
source=$1
fail=0
checked=0
for page in "$source/README.md" "$source"/docs/*.md "$source"/docs/boards/*.md; do
    dir=$(dirname "$page")
    # "](target)" of links and pictures; web addresses and mail are not files.
    for target in $(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//; s/#.*//'); do
        case $target in http://*|https://*|mailto:*|'') continue ;; esac
        checked=$((checked + 1))
        [ -e "$dir/$target" ] || { printf 'FAIL: %s links to %s, which is not there\n' "${page#"$source"/}" "$target" >&2; fail=1; }
    done
done
[ "$fail" -eq 0 ] || exit 1
[ "$checked" -gt 0 ] || { echo "FAIL: no link found" >&2; exit 1; }
echo "links: $checked in the README and docs/, all there"
