#!/bin/sh
# The door example of docs/terminal.md, run as written there: key 4 piped in
# gives status 0; a key that leaves the program waiting for more, once the
# input has ended, gives 255.
# Then the bytes a caller got: raw CP437 for an 80x25 screen, and only the
# SGR codes that BBS clients know, even where the environment announces
# 24-bit colour.
# Usage: door-example.sh DIRECTORY-OF-TARIFEX
set -eu
PATH=$1:$PATH
export PATH
COLORTERM=truecolor
export COLORTERM
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

cat >example.sh <<'END'
printf 4 | LC_ALL=C tarifex >door.out; echo $?
printf 1 | LC_ALL=C tarifex >/dev/null; echo $?
END
statuses=$(sh example.sh | tr '\n' ' ')
[ "$statuses" = "0 255 " ] || fail "the example printed $statuses, not 0 255"

grep -qF 'Main Menu' door.out || fail "no main menu in the output"
grep -qF 'Bye , bye !' door.out || fail "no farewell in the output"
# The bars and the logo in CP437: full block, half blocks, shades.
for octal in 333 334 337 260 261 262; do
    LC_ALL=C grep -q "$(printf "\\$octal")" door.out || fail "no CP437 byte \\$octal in the output"
done
# And not their UTF-8 forms (U+2500 to U+25FF begin with E2 94 to E2 97).
if LC_ALL=C grep -q "$(printf '\342')[$(printf '\224-\227')]" door.out; then
    fail "UTF-8 box or block characters in CP437 output"
fi

esc=$(printf '\033')
# Autowrap off for the run and on again at the end.
LC_ALL=C grep -qF "$esc[?7l" door.out || fail "autowrap not turned off"
[ "$(tail -c 5 door.out)" = "$esc[?7h" ] || fail "the output does not end by turning autowrap on"
# Cursor positions within 80x25, the bottom row among them.
LC_ALL=C grep -ao "$esc\[[0-9;]*H" door.out | sed "s/^$esc\[//; s/H\$//" |
    awk -F';' '{ row = $1 == "" ? 1 : $1; column = NF < 2 || $2 == "" ? 1 : $2
                 if (row > 25 || column > 80) { print "outside 80x25: " $0; bad = 1 }
                 if (row == 25) bottom = 1 }
               END { if (!bottom) print "row 25 never addressed"; exit bad || !bottom }' ||
    fail "cursor positions"
# SGR 0, 1, 5, 30-37 and 40-47 only.
LC_ALL=C grep -ao "$esc\[[0-9;]*m" door.out | sed "s/^$esc\[//; s/m\$//" | tr ';' '\n' |
    awk '{ code = $0 == "" ? 0 : $0 + 0
           if (!(code == 0 || code == 1 || code == 5 || (code >= 30 && code <= 37) || (code >= 40 && code <= 47))) {
               print "SGR " $0; bad = 1 } }
         END { exit bad }' ||
    fail "SGR codes a BBS client may not know"
echo "door example: statuses 0 and 255, $(wc -c <door.out) bytes of CP437"
