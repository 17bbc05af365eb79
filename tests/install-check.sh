#!/bin/sh
# What `make install` gives a user: the program under bin/ runs and ends
# with the statuses the manual promises, the manual page under
# share/man/man1/ (gzipped, as Debian wants it) formats through man(1)
# without a warning and apropos finds it, and the bash completion and the
# documents are there. `make uninstall` takes it all away again.
# Usage: install-check.sh CMAKE BUILD-DIR
set -eu
cmake=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
program=$tmp/usr/bin/tarifex
page=$tmp/usr/share/man/man1/tarifex.1.gz
[ -x "$program" ] || fail "no program at $program"
[ -f "$page" ] || fail "no manual page at $page"
for file in share/bash-completion/completions/tarifex share/lintian/overrides/tarifex; do
    [ -f "$tmp/usr/$file" ] || fail "no $file"
done
for file in copyright changelog.gz README.md doors.md callers.md examples/systemd/tarifex.socket examples/systemd/tarifex@.service \
            examples/xinetd/tarifex examples/synchronet/install-xtrn.ini; do
    [ -f "$tmp/usr/share/doc/tarifex/$file" ] || fail "no share/doc/tarifex/$file"
done
# Packagers stage through DESTDIR; make uninstall then clears the stage
# only: the prefix it made, nothing above it.
install() {  # PREFIX
    "$cmake" -DBUILD="$build" -DPREFIX="$1" -P "$(dirname "$0")/../cmake/Install.cmake" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log"; fail "install under $1"; }
}
DESTDIR=$tmp/stage install /opt/tarifex
[ -x "$tmp/stage/opt/tarifex/bin/tarifex" ] && [ -f "$tmp/stage/opt/tarifex/share/man/man1/tarifex.1.gz" ] ||
    fail "DESTDIR not honoured"
"$cmake" -DBUILD="$build" -P "$(dirname "$0")/../cmake/Uninstall.cmake" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log"; fail "uninstall from the stage"; }
[ -d "$tmp/stage/opt" ] && [ -z "$(ls -A "$tmp/stage/opt")" ] || { find "$tmp/stage"; fail "uninstall left files in the stage"; }
# A prefix as Debian makes /usr/local: empty folders, another's file, a link
# to a folder. They all stay; the folders the install made go.
layout() { (cd "$tmp/scratch" && find . -printf '%p %y %l\n' | sort | tr '\n' ' '); }
mkdir -p "$tmp/scratch/bin" "$tmp/scratch/share/man" "$tmp/scratch/share/doc/other" "$tmp/scratch/etc"
: >"$tmp/scratch/share/doc/other/keep"
ln -s share/man "$tmp/scratch/man"
before=$(layout)
for round in 1 2; do  # twice: what the first made is the install's still
    install "$tmp/scratch"
done
[ -d "$tmp/scratch/share/man/man1" ] || fail "nothing installed under $tmp/scratch"
make -s -C "$(dirname "$0")/.." uninstall BUILD="$build" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log"; fail "make uninstall"; }
[ "$(layout)" = "$before" ] ||
    { printf 'before: %s\nafter:  %s\n' "$before" "$(layout)"; fail "uninstall left its own files, or took another's"; }

# Key 4 typed ahead, the input held open until the program ends: the
# farewell and status 0. It runs while the page is checked.
mkfifo "$tmp/keys"
LC_ALL=C "$program" <"$tmp/keys" >"$tmp/leave.out" &
leaving=$!
exec 3>"$tmp/keys"
printf 4 >&3

# The input ends before the keys do: Ctrl+Break, "^C" and 255.
status=0
printf 1 | LC_ALL=C "$program" >"$tmp/break.out" || status=$?
[ "$status" -eq 255 ] || fail "end of input gave status $status, not 255"
grep -q '\^C' "$tmp/break.out" || fail "no ^C after the end of input"
# A failed write: the report on standard error, the error code as status.
status=0
"$program" </dev/null >/dev/full 2>"$tmp/full.err" || status=$?
[ "$status" -eq 101 ] || fail "/dev/full gave status $status, not 101"
grep -q '^Runtime error 101 at 0002:0001\.' "$tmp/full.err" || fail "report on /dev/full: $(cat "$tmp/full.err")"

# The page as man shows it; the seccomp sandbox of man-db fails in some
# containers and has nothing to guard here.
export MANPAGER=cat PAGER=cat MANWIDTH=80 MAN_DISABLE_SECCOMP=1
LC_ALL=C man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/page.err" || { cat "$tmp/page.err"; fail "man -l"; }
[ ! -s "$tmp/page.err" ] || { cat "$tmp/page.err"; fail "man --warnings complained"; }
# The texts below, each on one line: a page too wide to wrap a paragraph.
LC_ALL=C MANWIDTH=1000 man -l "$page" >"$tmp/wide.txt" 2>/dev/null
for text in 'TARIFEX(1)' 'tarifex - fee calculator of a courier crew for mailbox (BBS) operators, also a BBS door' \
            'tarifex [option]... [insider-code]' 'tarifex [insider-code] --fees type [mb [insider-code]]' \
            'OPTIONS' 'FEE QUOTES' 'KEYS' 'INSIDER CODE' 'ENCODINGS' 'DOOR USE' 'TERMINAL SIZE' \
            'COLOURS' 'EXIT STATUS' 'ENVIRONMENT' 'Runtime error nnn at xxxx:yyyy.' 'exits with status 255' \
            'tarifex --dropfile /sbbs/node1/' 'systemd-socket-activate -l 2323 -a --inetd tarifex --telnet' \
            'systemd.socket(5)' 'systemd-socket-activate(1)' 'xinetd.conf(5)' 'telnet(1)' 'sshd_config(5)' \
            'BBSDEV_DRP in the environment' 'https://quorx.invalid/tarifex/issues' \
            'Copyright (c) 2026 the Quorx Crew and Tarifex contributors' 'License MIT'; do
    grep -qF -- "$text" "$tmp/wide.txt" || fail "the formatted page lacks \"$text\""
done
! grep -q 'prints 255' "$tmp/wide.txt" || fail "the page says 'prints 255' for an exit status"
for heading in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' AUTHORS 'REPORTING BUGS' COPYRIGHT 'SEE ALSO'; do
    grep -qx -- "$heading" "$tmp/page.txt" || fail "the formatted page lacks the heading $heading"
done
for status in 0 2 255 101 160 162; do
    grep -qE "^ +$status +[a-zA-Z]" "$tmp/page.txt" || fail "EXIT STATUS does not list $status"
done
# No formatter warning, from groff and, where installed, from mandoc.
gzip -dc "$page" >"$tmp/tarifex.1"
groff -man -Tutf8 -ww -z "$tmp/tarifex.1" 2>"$tmp/groff.err"
[ ! -s "$tmp/groff.err" ] || { cat "$tmp/groff.err"; fail "groff warnings"; }
if command -v mandoc >/dev/null 2>&1; then
    mandoc -T lint -W warning "$tmp/tarifex.1" || fail "mandoc warnings"
fi
# What mandb indexes, and apropos then finds: the NAME line, by "bbs" and "door".
lexgrog "$page" >"$tmp/lexgrog.out" || { cat "$tmp/lexgrog.out"; fail "lexgrog cannot read the NAME line"; }
mkdir -p "$tmp/index/man1"
cp "$page" "$tmp/index/man1/"
mandb -q "$tmp/index" >/dev/null 2>&1 || fail "mandb could not index the page"
for word in bbs door BBS telnet; do
    apropos -M "$tmp/index" "$word" | grep -q '^tarifex (1) ' || fail "apropos $word does not find tarifex"
done

# The program ends by itself; closing the input any sooner would end it too.
status=0
wait "$leaving" || status=$?
exec 3>&-
[ "$status" -eq 0 ] || fail "key 4 gave status $status, not 0"
grep -qF 'Bye , bye !' "$tmp/leave.out" || fail "no farewell after key 4"
echo "installed program and manual page: fine"
