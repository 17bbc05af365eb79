#!/bin/sh
# A real PuTTY as a telnet caller, under Xvfb: with its default settings
# (remote character set UTF-8, 80x24) the service chooses UTF-8 from its
# answer, and set up for BBSes (CP437, "Override with UTF-8 if locale says
# so" off, 80x25) CP437; the window sizes come by NAWS. The same PuTTY by
# RLogin (--rlogin): the names it sends logged, the character set chosen
# the same way or by its terminal type, the window size from its
# window-change message. Read from the session log; each run ends by the
# idle time-out. Skipped (77) without
# putty, Xvfb or systemd-socket-activate.
# Usage: putty-check.sh TARIFEX-BINARY
set -eu
binary=$1
for tool in putty Xvfb systemd-socket-activate; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
tmp=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; for f in "$tmp"/*.log; do echo "== $f"; cat "$f"; done >&2; exit 1; }

# Waits up to $2 tenths of a second for the text $1 in the file $3.
wait_for() {
    n=0
    while ! grep -q -- "$1" "$3" 2>/dev/null; do
        n=$((n + 1))
        [ "$n" -le "$2" ] || return 1
        sleep 0.1
    done
}

# A display of its own, numbered by the server.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids="$pids $!"
wait_for . 100 "$tmp/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$tmp/display")
export DISPLAY

# The service (its mode: --telnet or --rlogin) on a port nobody else uses
# just now: the port in $port.
port=$((20000 + $$ % 30000))
serve() {
    for try in 1 2 3 4 5 6 7 8; do
        port=$((port + 1))
        systemd-socket-activate -l "127.0.0.1:$port" -a --inetd "$binary" "$1" --idle-timeout 2 --linger 0 \
            --log "$tmp/session.log" 2>"$tmp/activate-$port.log" &
        activator=$!
        if wait_for "Listening on" 30 "$tmp/activate-$port.log"; then break; fi
        kill "$activator" 2>/dev/null || true
    done
    pids="$pids $activator"
    grep -q "Listening on" "$tmp/activate-$port.log" || fail "no port for the service"
}
serve --telnet
protocol=telnet

# One caller: PuTTY in a fresh home with these session settings (none:
# its defaults); its session's log lines must hold each expected text.
call() {
    name=$1
    settings=$2
    shift 2
    home="$tmp/home-$name"
    mkdir -p "$home/.putty/sessions"
    : >"$tmp/session.log"
    if [ -n "$settings" ]; then
        printf 'HostName=127.0.0.1\nProtocol=%s\nPortNumber=%s\nCloseOnExit=0\n%s\n' "$protocol" "$port" "$settings" \
            >"$home/.putty/sessions/check"
        HOME=$home LC_ALL=C.UTF-8 putty -load check >"$tmp/putty-$name.log" 2>&1 &
    else
        HOME=$home LC_ALL=C.UTF-8 putty "-$protocol" -P "$port" 127.0.0.1 >"$tmp/putty-$name.log" 2>&1 &
    fi
    putty=$!
    pids="$pids $putty"
    wait_for " end reason=idle status=3 " 150 "$tmp/session.log" || fail "$name: no idle end"
    kill "$putty" 2>/dev/null || true
    for expected in "$@"; do
        grep -q -- "$expected" "$tmp/session.log" || fail "$name: no '$expected' in the session log"
    done
    echo "putty $name: $(grep ' client ' "$tmp/session.log" | sed 's/.* client //')"
}

call defaults "" " size=80x24 " " client terminal=XTERM answer-column=2 encoding=utf8 by=probe"
call cp437 "$(printf 'TermWidth=80\nTermHeight=25\nLineCodePage=CP437\nUTF8Override=0')" \
    " size=80x25 " " client terminal=XTERM answer-column=3 encoding=cp437 by=probe"
call small "$(printf 'TermWidth=58\nTermHeight=19')" " size=58x19 " " encoding=utf8 by=probe"

# An RLogin client sends from a port below 1024, which needs root.
if [ "$(id -u)" -ne 0 ]; then
    echo "putty rlogin: skipped, it needs root for its port below 1024"
    exit 0
fi
serve --rlogin
protocol=rlogin
call rlogin-defaults "$(printf 'UserName=[XA]ada')" " size=80x24 " " client window=80x24" \
    " client terminal=xterm answer-column=2 encoding=utf8 by=probe" " rlogin caller=ada board=XA names=tagged speed=38400"
call rlogin-cp437 "$(printf 'UserName=ada\nTermWidth=80\nTermHeight=25\nLineCodePage=CP437\nUTF8Override=0\nTerminalType=ansi-bbs')" \
    " client window=80x25" " client terminal=ansi-bbs answer-column=0 encoding=cp437 by=terminal-type" " board=ada names=plain "
call rlogin-small "$(printf 'UserName=ada\nTermWidth=58\nTermHeight=19')" " client window=58x19" " encoding=utf8 by=probe"
