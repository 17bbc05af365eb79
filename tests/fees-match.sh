#!/bin/sh
# The program of a cross build prints the fees of every modem type, at every
# volume, byte for byte as the native build does, in each format: the
# arithmetic of the six-byte reals, the rounding and the formatting are the
# same on this architecture.
# Usage: fees-match.sh INSIDER-CODE NATIVE-TARIFEX EMULATOR [EMULATOR-ARGS]... TARIFEX
set -eu
code=$1
native=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

for type in 1 2 3 4 5 6 7 8; do
    for format in json csv text; do
        "$native" --fees $type --format $format >"$tmp/native" || fail "native --fees $type --format $format"
        "$@" --fees $type --format $format >"$tmp/cross" || fail "cross --fees $type --format $format"
        cmp -s "$tmp/native" "$tmp/cross" ||
            { diff "$tmp/native" "$tmp/cross" | head -20 >&2; fail "--fees $type --format $format differs (<: native, >: cross)"; }
    done
    # The insider's table too: the profit column is one more sum.
    "$native" "$code" --fees $type --format json >"$tmp/native" || fail "native, insider code, --fees $type"
    "$@" "$code" --fees $type --format json >"$tmp/cross" || fail "cross, insider code, --fees $type"
    cmp -s "$tmp/native" "$tmp/cross" || fail "--fees $type with the insider code differs"
    grep -q '"profit"' "$tmp/native" || fail "no profit with the insider code: the code is not the build's"
done
# The comparison compared something: the last table has every volume, 0 to 300.
[ "$(grep -c '"mb_per_month"' "$tmp/native")" -eq 301 ] || { head -3 "$tmp/native" >&2; fail "not 301 volumes in the JSON of --fees 8"; }
echo "fees of modem types 1-8, all volumes, json/csv/text: identical"
