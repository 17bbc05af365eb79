#!/bin/sh
# The options as --help lists them are the options of the manual page, of
# the README and of the bash completion, which completes them and their
# listed values; the manual page and docs/command-line.md list exit status 2.
# Usage: options-check.sh TARIFEX SOURCE-DIR
set -eu
program=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

"$program" --help >"$tmp/help"
# The option lines: "  -h, --help  ..." or "      --fees TYPE  ...".
sed -n 's/^  \(-., \)\{0,1\} *\(--[a-z][a-z-]*\).*/\2/p' "$tmp/help" | sort >"$tmp/options"
[ "$(wc -l <"$tmp/options")" -ge 5 ] || { cat "$tmp/help"; fail "too few options in --help"; }

export MANPAGER=cat PAGER=cat MANWIDTH=200 MAN_DISABLE_SECCOMP=1
LC_ALL=C man -l "$source/man/tarifex.1" >"$tmp/page" 2>/dev/null
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$tmp/page" | sed -n 's/^ \{7\}\(-., \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | sort >"$tmp/page-options"
cmp -s "$tmp/options" "$tmp/page-options" ||
    { diff "$tmp/options" "$tmp/page-options" >&2 || true; fail "--help and the manual page's OPTIONS differ (<: help, >: page)"; }

# The README's option table: "| `--fees TYPE [MB]` | ...", "| `-h`, `--help` | ...".
sed -n 's/^| `\(-.`, `\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' "$source/README.md" | sort >"$tmp/readme-options"
cmp -s "$tmp/options" "$tmp/readme-options" ||
    { diff "$tmp/options" "$tmp/readme-options" >&2 || true; fail "--help and the README's option table differ (<: help, >: README)"; }
grep -qE '^\.B 2$' "$source/man/tarifex.1" || fail "the manual page's EXIT STATUS lacks 2"
grep -qE '^\| 2 \| usage error' "$source/docs/command-line.md" || fail "the exit statuses of docs/command-line.md lack 2"

# The completion, as bash runs it: every option for "--", each listed value
# for an option, after a blank or after "=".
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarifex; printf "%s\n" "${COMPREPLY[@]}"' \
        complete "$source/packaging/tarifex.bash-completion" tarifex "$@" | sort
}
complete_words -- >"$tmp/completed"
cmp -s "$tmp/options" "$tmp/completed" ||
    { diff "$tmp/options" "$tmp/completed" >&2 || true; fail "--help and the completion's options differ (<: help, >: completion)"; }
sed -n 's/^  \(-., \)\{0,1\} *\(--[a-z][a-z-]*\) \([a-z0-9]*|[a-z0-9|]*\) .*/\2 \3/p' "$tmp/help" >"$tmp/values"
[ -s "$tmp/values" ] || fail "no option with listed values in --help"
while read -r option values; do
    printf '%s\n' "$values" | tr '|' '\n' | sort >"$tmp/want"
    complete_words "$option" "" >"$tmp/got"
    cmp -s "$tmp/want" "$tmp/got" || fail "completion after $option: $(tr '\n' ' ' <"$tmp/got")"
    first=$(head -n 1 "$tmp/want")
    [ "$(complete_words "$option" = "$(printf %.1s "$first")" | head -n 1)" = "$(grep "^$(printf %.1s "$first")" "$tmp/want" | head -n 1)" ] ||
        fail "completion after $option="
done <"$tmp/values"
[ "$(complete_words --fees "")" = "$(seq 1 8)" ] || fail "completion of the modem types"
[ "$(complete_words --format = c)" = csv ] || fail "completion of --format=c"
# The short options too, for a lone "-".
complete_words - >"$tmp/dash"
grep -qx -- -h "$tmp/dash" && grep -qx -- -V "$tmp/dash" || fail "-h and -V are not offered: $(tr '\n' ' ' <"$tmp/dash")"
# Paths: a name with a blank is one word, typed with a backslash or a
# quote too, and the completion asks readline to treat them as file names
# (a "/" after a directory, no blank after it: compopt -o filenames).
mkdir -p "$tmp/tree/node 1" "$tmp/tree/sbbs/node1"
: >"$tmp/tree/door32.sys"
in_tree() { (cd "$tmp/tree" && complete_words "$@"); }
[ "$(in_tree --dropfile sb)" = sbbs ] || fail "completion of --dropfile sb: $(in_tree --dropfile sb)"
[ "$(in_tree --dropfile no)" = "node 1" ] || fail "completion of a name with a blank: $(in_tree --dropfile no | tr '\n' '|')"
[ "$(in_tree --dropfile 'node\ ')" = "node 1" ] || fail "completion after a typed backslash and blank"
[ "$(in_tree --log "'no")" = "node 1" ] || fail "completion after a quote"
[ "$(in_tree --dropfile sbbs/)" = sbbs/node1 ] || fail "completion inside a directory"
[ "$(in_tree --log = d)" = door32.sys ] || fail "completion of --log=d"
bash -c '. "$1"; out=$2; compopt() { printf "%s\n" "$*" >"$out"; }; COMP_WORDS=(tarifex --dropfile s); COMP_CWORD=2; _tarifex || :' \
    complete "$source/packaging/tarifex.bash-completion" "$tmp/compopt"
[ "$(cat "$tmp/compopt" 2>/dev/null)" = "-o filenames" ] || fail "the path completion does not ask for -o filenames"
echo "options: $(tr '\n' ' ' <"$tmp/options")in --help, manual page, README and completion"
