#!/bin/sh
# The telnet service's and the RLogin door server's examples as `make
# install` puts them: the systemd units, the xinetd entries and the Synchronet installer's file name the
# program at its installed path (also when staged through DESTDIR, which
# must not show); systemd-analyze verify takes both units, and the offline
# security review rates the service's exposure at 2.0 or lower. Skipped (77)
# without systemd-analyze.
# Usage: systemd-units.sh CMAKE BUILD-DIR
set -eu
cmake=$1
build=$2
command -v systemd-analyze >/dev/null 2>&1 || { echo "no systemd-analyze: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

# The first word after a key, in a unit (Key=value) or the xinetd entry
# (key = value); exactly one such line.
value() {
    [ "$(grep -cE "^ *$2 *=" "$1")" -eq 1 ] || fail "$1: not exactly one $2 line"
    sed -nE "s/^ *$2 *= *([^ ]*).*/\1/p" "$1"
}

prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
examples=$prefix/share/doc/tarifex/examples
program=$prefix/bin/tarifex
[ -x "$program" ] || fail "no program at $program"
[ "$(value "$examples/systemd/tarifex@.service" ExecStart)" = "$program" ] || fail "ExecStart= does not name $program"
[ "$(value "$examples/xinetd/tarifex" server)" = "$program" ] || fail "the xinetd entry does not name $program"
[ "$(value "$examples/systemd/tarifex-rlogin@.service" ExecStart)" = "$program" ] ||
    fail "the RLogin ExecStart= does not name $program"
[ "$(value "$examples/xinetd/tarifex-rlogin" server)" = "$program" ] || fail "the RLogin xinetd entry does not name $program"
# The RLogin ones say --rlogin, on an unprivileged port.
grep -q "^ExecStart=[^ ]* --rlogin " "$examples/systemd/tarifex-rlogin@.service" || fail "the RLogin unit lacks --rlogin"
grep -qE "^ *server_args *= *--rlogin " "$examples/xinetd/tarifex-rlogin" || fail "the RLogin xinetd entry lacks --rlogin"
for port in "$(value "$examples/systemd/tarifex-rlogin.socket" ListenStream)" "$(value "$examples/xinetd/tarifex-rlogin" port)"; do
    [ "$port" -ge 1024 ] || fail "the RLogin port $port is a privileged one"
done
[ "$(value "$examples/synchronet/install-xtrn.ini" cmd)" = "$program" ] || fail "the Synchronet cmd does not name $program"
grep -q '@[A-Z_]*@' "$examples/systemd/tarifex@.service" "$examples/xinetd/tarifex" "$examples/synchronet/install-xtrn.ini" \
    "$examples/systemd/tarifex-rlogin@.service" "$examples/xinetd/tarifex-rlogin" &&
    fail "a placeholder is left"
# The Synchronet installer evaluates these with its own constants only.
for constant in $(sed -nE 's/^(settings|type) *= *//p' "$examples/synchronet/install-xtrn.ini" | tr -c 'A-Z_0-9\n' ' '); do
    case $constant in
        XTRN_NATIVE|XTRN_IO_INTS|XTRN_MULTIUSER|XTRN_DOOR32) ;;
        *) fail "install-xtrn.ini uses $constant, which is not checked against sbbsdefs.js" ;;
    esac
done

DESTDIR=$tmp/stage "$cmake" --install "$build" --prefix /opt/tarifex >/dev/null
[ "$(value "$tmp/stage/opt/tarifex/share/doc/tarifex/examples/systemd/tarifex@.service" ExecStart)" = /opt/tarifex/bin/tarifex ] ||
    fail "staged through DESTDIR, ExecStart= does not name /opt/tarifex/bin/tarifex"

# The manual page is not installed where man looks: its reference is not looked up.
systemd-analyze verify --man=no "$examples/systemd/tarifex.socket" "$examples/systemd/tarifex@.service" \
    "$examples/systemd/tarifex-rlogin.socket" "$examples/systemd/tarifex-rlogin@.service" >"$tmp/verify" 2>&1 ||
    { cat "$tmp/verify"; fail "systemd-analyze verify"; }
[ -s "$tmp/verify" ] && { cat "$tmp/verify"; fail "systemd-analyze verify has remarks"; }

# The RLogin session runs in the telnet session's sandbox, line for line.
for unit in tarifex tarifex-rlogin; do
    grep -vE '^(#|Description=|ExecStart=)' "$examples/systemd/$unit@.service" >"$tmp/$unit.sandbox"
done
cmp -s "$tmp/tarifex.sandbox" "$tmp/tarifex-rlogin.sandbox" ||
    { diff "$tmp/tarifex.sandbox" "$tmp/tarifex-rlogin.sandbox"; fail "the RLogin unit's sandbox is not the telnet unit's"; }

for unit in tarifex tarifex-rlogin; do
    systemd-analyze security --offline=yes "$examples/systemd/$unit@.service" >"$tmp/security" 2>&1 ||
        { cat "$tmp/security"; fail "systemd-analyze security $unit"; }
    level=$(sed -n 's/.*Overall exposure level for [^:]*: *\([0-9.]*\).*/\1/p' "$tmp/security")
    [ -n "$level" ] || { cat "$tmp/security"; fail "no exposure level"; }
    awk -v level="$level" 'BEGIN { exit !(level <= 2.0) }' || { grep '✗' "$tmp/security"; fail "$unit: exposure $level above 2.0"; }
    echo "service examples ($unit): installed paths, verified, exposure $level"
done
