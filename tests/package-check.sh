#!/bin/sh
# `make package`: builds the Debian package from the existing build, into a
# temporary directory, and looks inside: control fields, both files at their
# paths, and the program unpacked from it runs.
# Usage: package-check.sh CPACK BUILD-DIR VERSION
set -eu
cpack=$1
build=$2
version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb=$tmp/out/tarifex_${version}_$arch.deb
[ -f "$deb" ] || { ls "$tmp/out"; fail "no $deb"; }

dpkg-deb -I "$deb" >"$tmp/info"
field() { sed -n "s/^ $1: //p" "$tmp/info"; }
[ "$(field Package)" = tarifex ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"
grep -q '^ Description: .*fee calculator' "$tmp/info" || fail "no Description"
if command -v dpkg-shlibdeps >/dev/null 2>&1 && command -v file >/dev/null 2>&1; then
    field Depends | grep -q 'libc6' || fail "dependencies not found: Depends: $(field Depends)"
fi

dpkg-deb -c "$deb" >"$tmp/contents"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/tarifex$' "$tmp/contents" || { cat "$tmp/contents"; fail "no /usr/bin/tarifex"; }
grep -qE '^-rw-r--r-- root/root .* \./usr/share/man/man1/tarifex\.1$' "$tmp/contents" ||
    { cat "$tmp/contents"; fail "no /usr/share/man/man1/tarifex.1"; }

dpkg-deb -x "$deb" "$tmp/root"
status=0
printf '' | LC_ALL=C "$tmp/root/usr/bin/tarifex" >"$tmp/run.out" || status=$?
[ "$status" -eq 255 ] || fail "the unpacked program ended with $status, not 255"
grep -q '\^C' "$tmp/run.out" || fail "no ^C from the unpacked program"
grep -q '^\.TH TARIFEX 1' "$tmp/root/usr/share/man/man1/tarifex.1" || fail "the packaged page is not tarifex(1)"
echo "package $(basename "$deb"): fine"
