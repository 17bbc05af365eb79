#!/bin/sh
# The telnet service's units: systemd-analyze verify takes both (with the
# program at its place in this build), and the offline security review
# rates the service's exposure at 2.0 or lower. Skipped (77) without
# systemd-analyze.
# Usage: systemd-units.sh SOURCE-DIRECTORY TARIFEX-BINARY
set -eu
source=$1
binary=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "no systemd-analyze: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

for unit in tarifex.socket tarifex@.service; do
    sed "s|/usr/bin/tarifex|$binary|" "$source/contrib/systemd/$unit" >"$tmp/$unit"
done
# The manual page is not installed here: its reference is not looked up.
systemd-analyze verify --man=no "$tmp/tarifex.socket" "$tmp/tarifex@.service" >"$tmp/verify" 2>&1 ||
    { cat "$tmp/verify"; fail "systemd-analyze verify"; }
[ -s "$tmp/verify" ] && { cat "$tmp/verify"; fail "systemd-analyze verify has remarks"; }

systemd-analyze security --offline=yes "$tmp/tarifex@.service" >"$tmp/security" 2>&1 ||
    { cat "$tmp/security"; fail "systemd-analyze security"; }
level=$(sed -n 's/.*Overall exposure level for [^:]*: *\([0-9.]*\).*/\1/p' "$tmp/security")
[ -n "$level" ] || { cat "$tmp/security"; fail "no exposure level"; }
awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }' || { grep '✗' "$tmp/security"; fail "exposure $level above 2.0"; }
echo "systemd units: verified, exposure $level"
