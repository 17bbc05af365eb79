#!/bin/sh
# What a release ships, unpacked: every relative link and picture of its
# .md pages, every file a .txt page names in parentheses ("(boards\elebbs.txt)")
# and every file of a README.txt's "Files" list is there, inside the
# folder. A page linking outside its release, or to a page it does not
# ship, would send its reader nowhere.
# Usage: shipped-links.sh FOLDER...
set -eu
fail=0
checked=0
bad() { printf 'FAIL: %s\n' "$*" >&2; fail=1; }
for root in "$@"; do
    [ -d "$root" ] || { bad "$root is no folder"; continue; }
    top=$(cd "$root" && pwd -P)
    # Resolves TARGET from DIR; fails unless it is there and inside the folder.
    inside() {  # PAGE DIR TARGET
        checked=$((checked + 1))
        [ -e "$2/$3" ] || { bad "${1#"$top"/} names $3, which is not there"; return; }
        case $(cd "$(dirname "$2/$3")" && pwd -P)/ in
            "$top"/*) ;;
            *) bad "${1#"$top"/} names $3, outside the release" ;;
        esac
    }
    for page in $(find "$top" -name '*.md' | sort); do
        dir=$(dirname "$page")
        for target in $(grep -o '](\([^)]*\))' "$page" | sed 's/^](//; s/)$//; s/#.*//'); do
            case $target in http://*|https://*|mailto:*|'') continue ;; esac
            inside "$page" "$dir" "$target"
        done
    done
    for page in $(find "$top" -name '*.txt' | sort); do
        dir=$(dirname "$page")
        for target in $(tr -d '\r' <"$page" | grep -o '([^ ()]*\.txt)' | sed 's/^(//; s/)$//' | tr '\\' '/'); do
            inside "$page" "$dir" "$target"
        done
        case $(basename "$page") in README.txt) ;; *) continue ;; esac
        # The "Files" list: "  NAME   what it is", up to the next heading.
        for name in $(tr -d '\r' <"$page" | sed -n '/^Files$/,/^[A-Z]/{/^  [^ ]/p}' | awk '{ print $1 }' | tr '\\' '/'); do
            inside "$page" "$dir" "$name"
        done
    done
done
[ "$fail" -eq 0 ] || exit 1
[ "$checked" -gt 0 ] || { echo "FAIL: no link found" >&2; exit 1; }
echo "shipped links: $checked names in $# folders, all there"
