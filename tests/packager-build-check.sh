#!/bin/sh
# A packager's build: configured without the tests (-DTARIFEX_TESTS=OFF),
# built, and its package checked as `make package`'s is. And the settings
# a configure refuses: an insider code that would be an option, or MB.
# Usage: packager-build-check.sh CMAKE CPACK CXX SOURCE-DIR VERSION
set -eu
cmake=$1
cpack=$2
cxx=$3
source=$4
version=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

if "$cmake" -S "$source" -B "$tmp/refused" -DCMAKE_CXX_COMPILER="$cxx" -DTARIFEX_TESTS=OFF \
       -DTARIFEX_INSIDER_CODE=-BLUEMOON >"$tmp/refused.log" 2>&1; then
    fail "an insider code beginning with - was accepted"
fi
grep -q 'TARIFEX_INSIDER_CODE must not begin with "-"' "$tmp/refused.log" || { cat "$tmp/refused.log"; fail "no clear error"; }
# Nor one of digits only, which after --fees TYPE would be MB.
if "$cmake" -S "$source" -B "$tmp/refused-digits" -DCMAKE_CXX_COMPILER="$cxx" -DTARIFEX_TESTS=OFF \
       -DTARIFEX_INSIDER_CODE=2026 >"$tmp/refused.log" 2>&1; then
    fail "an insider code of digits only was accepted"
fi
grep -q 'TARIFEX_INSIDER_CODE must not be digits only' "$tmp/refused.log" || { cat "$tmp/refused.log"; fail "no clear error for digits"; }

"$cmake" -S "$source" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DTARIFEX_TESTS=OFF \
    >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure"; }
"$cmake" --build "$tmp/build" -j 2 >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build"; }
[ ! -e "$tmp/build/tests" ] || fail "the tests were configured all the same"
sh "$source/tests/package-check.sh" "$cpack" "$tmp/build" "$version" "$source"
