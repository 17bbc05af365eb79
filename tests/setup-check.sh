#!/bin/sh
# tools/setup on a machine where no Debian package is installed yet (a
# dpkg-query that knows none): for building it would install the build's
# packages and no browser, Emscripten or test tool; with --test those too.
# And silence where nothing is missing.
# Usage: setup-check.sh SOURCE-DIR
set -eu
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

mkdir "$tmp/none" "$tmp/all"
printf '#!/bin/sh\nexit 1\n' >"$tmp/none/dpkg-query"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$tmp/all/dpkg-query"
chmod +x "$tmp/none/dpkg-query" "$tmp/all/dpkg-query"

build=$(PATH=$tmp/none:$PATH "$source/tools/setup" --dry-run)
full=$(PATH=$tmp/none:$PATH "$source/tools/setup" --dry-run --test)
for package in cmake g++ make pkg-config dpkg-dev; do
    printf '%s\n' "$build" | tr ' ' '\n' | grep -qx -- "$package" || fail "setup would not install $package: $build"
done
for package in chromium emscripten clang lintian libgtest-dev libvterm-dev systemd telnet; do
    ! printf '%s\n' "$build" | tr ' ' '\n' | grep -qx -- "$package" || fail "setup for building would install $package: $build"
    printf '%s\n' "$full" | tr ' ' '\n' | grep -qx -- "$package" || fail "setup --test would not install $package: $full"
done
[ -z "$(PATH=$tmp/all:$PATH "$source/tools/setup" --test 2>&1)" ] || fail "setup says something when nothing is missing"
status=0
"$source/tools/setup" --bogus 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "an unknown argument gave status $status"
echo "on a bare machine, $build; with --test also the test tools and the browser"
