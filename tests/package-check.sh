#!/bin/sh
# `make package`: builds the Debian package from the existing build, into a
# temporary directory, and looks inside: control fields, every file at its
# path, the copyright file and changelog a Debian user expects, the program
# unpacked from it runs and is hardened, its manual page formats without a
# warning, and lintian (where installed, pedantic, info tags too) finds
# nothing but what the overrides say.
# Usage: package-check.sh CPACK BUILD-DIR VERSION SOURCE-DIR
set -eu
cpack=$1
build=$2
version=$3
source=$4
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
[ "$(field Homepage)" = "https://quorx.invalid/tarifex/" ] || fail "Homepage: $(field Homepage)"
# The long description names the door and the telnet service.
sed -n '/^ Description:/,$p' "$tmp/info" | tr '\n' ' ' >"$tmp/description"
for text in 'door of bulletin-board systems' 'drop files' 'telnet service'; do
    grep -qF "$text" "$tmp/description" || fail "the description does not say \"$text\""
done
if command -v dpkg-shlibdeps >/dev/null 2>&1 && command -v file >/dev/null 2>&1; then
    field Depends | grep -q 'libc6' || fail "dependencies not found: Depends: $(field Depends)"
fi

dpkg-deb -c "$deb" >"$tmp/contents"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/tarifex$' "$tmp/contents" || { cat "$tmp/contents"; fail "no /usr/bin/tarifex"; }
for file in usr/share/man/man1/tarifex.1.gz usr/share/doc/tarifex/copyright usr/share/doc/tarifex/changelog.gz \
            usr/share/bash-completion/completions/tarifex usr/share/lintian/overrides/tarifex; do
    grep -qE "^-rw-r--r-- root/root .* \./$file\$" "$tmp/contents" || { cat "$tmp/contents"; fail "no /$file"; }
done
# The README, the door's guide, the callers' page and the examples for the
# sysop, each kind in a folder of its own.
for file in README.md doors.md callers.md examples/systemd/tarifex.socket examples/systemd/tarifex@.service \
            examples/xinetd/tarifex examples/synchronet/install-xtrn.ini; do
    grep -qE "^-rw-r--r-- root/root .* \./usr/share/doc/tarifex/$file\$" "$tmp/contents" || { cat "$tmp/contents"; fail "no $file"; }
done

dpkg-deb -x "$deb" "$tmp/root"
# The examples that start the program name it where the package puts it.
grep -qx 'ExecStart=/usr/bin/tarifex .*' "$tmp/root/usr/share/doc/tarifex/examples/systemd/tarifex@.service" ||
    fail "the packaged tarifex@.service does not run /usr/bin/tarifex"
status=0
printf '' | LC_ALL=C "$tmp/root/usr/bin/tarifex" >"$tmp/run.out" || status=$?
[ "$status" -eq 255 ] || fail "the unpacked program ended with $status, not 255"
grep -q '\^C' "$tmp/run.out" || fail "no ^C from the unpacked program"
[ "$("$tmp/root/usr/bin/tarifex" --version | head -n 1)" = "tarifex $version" ] || fail "--version does not say $version"
# Debian's hardening: a position-independent program, relocations bound at
# start and read-only, the stack protector and checked libc calls.
if command -v readelf >/dev/null 2>&1; then
    program=$tmp/root/usr/bin/tarifex
    readelf -h "$program" | grep -q 'Type: *DYN' || fail "the program is not position-independent"
    readelf -d "$program" | grep -q 'BIND_NOW' || fail "the program is not linked with -z now"
    readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "the program is not linked with -z relro"
    readelf -sW --dyn-syms "$program" | grep -q '__stack_chk_fail' || fail "no stack protector"
    readelf -sW --dyn-syms "$program" | grep -q '__[a-z]*_chk@' || fail "no fortified libc call"
    ! readelf -S "$program" | grep -qF '.comment' || fail "the program keeps its .comment section"
fi
doc=$tmp/root/usr/share/doc/tarifex
# The pages as installed: every link inside the package, the package's own
# paths; the manual page's FILES names each of them, at the package's paths.
sh "$source/tests/shipped-links.sh" "$doc" >/dev/null || fail "a packaged page links to what the package does not hold"
! grep -rn '/usr/local/bin/tarifex \|/usr/local/share/doc' "$doc"/*.md "$doc"/boards | grep -v '^[^:]*:[0-9]*:|' ||
    fail "a packaged page names make install's paths"
gzip -dc "$tmp/root/usr/share/man/man1/tarifex.1.gz" | sed -n '/^\.SH FILES/,/^\.SH /p' >"$tmp/files"
for entry in "$doc"/*; do
    case ${entry##*/} in copyright|changelog.gz) continue ;; esac
    grep -qx "\.I /usr/share/doc/tarifex/${entry##*/}" "$tmp/files" || fail "the manual's FILES does not name ${entry#"$tmp"/root}"
done
for named in $(sed -n 's|^\.I \(/usr/share/doc/tarifex/[^ ]*\)$|\1|p' "$tmp/files"); do
    [ -e "$tmp/root$named" ] || fail "the manual's FILES names $named, which the package lacks"
done
gzip -dc "$tmp/root/usr/share/man/man1/tarifex.1.gz" | grep -q '^\.TH TARIFEX 1' || fail "the packaged page is not tarifex(1)"
MANPAGER=cat MANWIDTH=80 MAN_DISABLE_SECCOMP=1 LC_ALL=C man --warnings -l "$tmp/root/usr/share/man/man1/tarifex.1.gz" \
    >/dev/null 2>"$tmp/man.err" || fail "man cannot format the packaged page"
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "man --warnings on the packaged page"; }
# The changelog's latest entry is this version; the copyright file is
# machine-readable and carries the licence text of LICENSE, word for word.
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -qF "tarifex ($version) " ||
    fail "the changelog does not begin with $version: $(gzip -dc "$doc/changelog.gz" | head -n 1)"
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    gzip -dc "$doc/changelog.gz" >"$tmp/changelog"
    [ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] || fail "dpkg-parsechangelog disagrees"
fi
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the copyright format 1.0"
sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//' >"$tmp/licence"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$tmp/licence" ||
    fail "the licence text of the copyright file differs from LICENSE"
grep -qF 'Copyright (c) 2026 the Quorx Crew and Tarifex contributors' "$source/LICENSE" || fail "LICENSE: copyright line"

# lintian, where installed (tools/setup --test installs it): nothing at all,
# pedantic and info tags included, but what the package's overrides hide.
if command -v lintian >/dev/null 2>&1; then
    lintian --display-info --pedantic --show-overrides "$deb" >"$tmp/lintian.log" 2>&1 ||
        { cat "$tmp/lintian.log"; fail "lintian"; }
    # Overridden tags (O:) and their comments (N:) only.
    ! grep -v -e '^running with root privileges' -e '^[ON]: ' "$tmp/lintian.log" | grep -q . ||
        { cat "$tmp/lintian.log"; fail "lintian reports"; }
    grep -q '^O: tarifex: spelling-error-in-binary sponsered' "$tmp/lintian.log" ||
        fail "lintian no longer sees the credits' spelling: drop its override"
    lintian_note="lintian --pedantic --display-info: nothing but the override"
else
    lintian_note="lintian not installed: not checked"
fi
echo "package $(basename "$deb"): fine; $lintian_note"
