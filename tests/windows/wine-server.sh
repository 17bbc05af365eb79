#!/bin/sh
# start PREFIX: a Wine prefix and its server for the tests, its services up
# with their output closed (a test that waits for Wine's output would wait
# for them too). stop PREFIX: the server ended.
set -eu
export WINEDEBUG=-all WINEPREFIX="$2" WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p 2>/dev/null || true  # one may run already
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop) wineserver -k || true ;;
esac
