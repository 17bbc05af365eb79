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

# Every command the tests run comes with tools/setup --test: each program
# that the test scripts start (the first word of each command, and what
# `command -v` asks for) and each command line of the test programs (a
# string that begins with a name and an option) is a file of a package that
# setup installs, one those pull in, or one every Debian has (required).
# Node.js and npm may come from anywhere: setup takes those on PATH.
commands() {
    for file in $(find "$source/tests" "$source/fuzz" -name '*.sh') "$source/tools/dist" "$source/contrib/ssh/tarifex-ssh"; do
        sed -e 's/^[[:space:]]*#.*//' -e 's/[[:space:]]#.*//' -e 's/"[^"$]*"/""/g' -e "s/'[^']*'/''/g" "$file" |
            tr ';|&(){}`' '\n' |
            sed -e 's/^[[:space:]!]*//' \
                -e 's/^\(if\|then\|do\|else\|elif\|while\|until\|exec\|command -v\|xargs\)[[:space:]]\{1,\}//' \
                -e 's/^\([A-Za-z_][A-Za-z0-9_]*=[^[:space:]]*[[:space:]]\{1,\}\)*//' \
                -e 's/^timeout [0-9.]*[[:space:]]*//' |
            awk '{ print $1 }'
    done
    grep -ho '"[A-Za-z][A-Za-z0-9_.+-]* -' $(find "$source/tests" -name '*.cpp') | tr -d '" -'
}
roots=$("$source/tools/setup" --list --test | awk '$2 != "bare" { print $1 }')
bare=$("$source/tools/setup" --list --test | awk '$2 == "bare" { print $1 }')
closure() {  # APT-CACHE-OPTION...
    apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "$@" |
        grep -v '^ ' | tr -d '<>'
}
closure $roots >"$tmp/closure"
closure --no-recommends $bare nodejs npm >>"$tmp/closure"
sort -u -o "$tmp/closure" "$tmp/closure"
# Each program by its name in the four places, and the file it links to
# (an alternative): dpkg knows a file by the path its package gives.
for word in $(commands | grep -x '[A-Za-z][A-Za-z0-9_.+-]*' | sort -u); do
    for dir in /usr/bin /bin /usr/sbin /sbin; do
        [ -x "$dir/$word" ] && printf '%s %s\n%s %s\n' "$dir/$word" "$word" "$(readlink -f "$dir/$word")" "$word"
    done
done | sort -u >"$tmp/paths"  # the others are shell builtins or functions, or programs of the build
# "PACKAGE[:ARCH][, PACKAGE...]: PATH", one line each, besides diversions.
dpkg -S $(cut -d' ' -f1 "$tmp/paths") 2>/dev/null | grep -v '^diversion by' |
    sed 's|^\([^:,]*\)[^/]*\(/.*\)$|\2 \1|' | sort -u >"$tmp/owners"
join "$tmp/paths" "$tmp/owners" | awk '{ print $2, $3 }' | sort -u -k1,1 >"$tmp/programs"
checked=0
while read -r program package; do
    checked=$((checked + 1))
    grep -qx -- "$package" "$tmp/closure" && continue
    [ "$(dpkg-query -W -f='${Priority}' "$package")" = required ] && continue
    fail "the tests run $program, of the package $package, which tools/setup --test does not install"
done <"$tmp/programs"
unowned=$(cut -d' ' -f2 "$tmp/paths" | sort -u | join -v1 - "$tmp/programs" | tr '\n' ' ')
[ -z "$unowned" ] || fail "the tests run programs of no Debian package: $unowned"
[ $checked -gt 20 ] || fail "only $checked commands found in the tests: the reading of the scripts is broken"
echo "on a bare machine, $build; with --test also the test tools and the browser; the tests' $checked programs all installed"
