#!/bin/sh
# The man page and the bash completion against the program's own help:
# every paragraph of every help text in the rendered page, no option in the
# page that no help names, and the completion offering exactly the verbs,
# the options and the listed values of each verb.
#   docs_test.sh PCXCONV MAN_PAGE COMPLETION
set -eu
program=$1
man_page=$2
completion=$3
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for tool in groff bash; do
    if ! command -v $tool >/dev/null 2>&1; then
        [ "${CI:-}" = true ] && fail "$tool is not installed"
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Lower case, one space between words, no colons, no "Usage:".
normalise() {
    tr '[:upper:]' '[:lower:]' | tr -d ':' | tr -s ' \t\n' ' ' | sed 's/^ *usage //; s/^ //; s/ $//'
}

"$program" --help >"$work/help.program"
verbs=$(sed -n '/^Verbs:$/,/^$/p' "$work/help.program" | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | awk '!seen[$0]++')
[ -n "$verbs" ] || fail "no verbs in $program --help"
for verb in $verbs; do
    "$program" "$verb" --help >"$work/help.$verb"
done

twice=$(grep '^\.SS' "$man_page" | sort | uniq -d)
[ -z "$twice" ] || fail "the man page has these sections twice: $twice"
groff -man -Tascii -P-cbou "$man_page" 2>"$work/groff.err" | normalise >"$work/man.txt"
[ ! -s "$work/groff.err" ] || fail "groff: $(cat "$work/groff.err")"
for help in "$work"/help.*; do
    # Each paragraph of the help, blank lines apart.
    awk -v out="$work/paragraph" 'BEGIN { n = 1 } /^$/ { n++; next } { print > (out "." n) }' "$help"
    for paragraph in "$work"/paragraph.*; do
        text=$(normalise <"$paragraph")
        grep -qF -- "$text" "$work/man.txt" || fail "the man page lacks this of $(basename "$help"): $text"
    done
    rm -f "$work"/paragraph.*
done
options_in() {
    grep -oE -- '(^|[^[:alnum:]-])--?[a-zA-Z][a-zA-Z0-9-]*' "$@" | grep -oE -- '--?[a-zA-Z][a-zA-Z0-9-]*$' | sort -u
}
options_in "$work"/help.* >"$work/options.help"
options_in "$work/man.txt" >"$work/man.options"
extra=$(comm -13 "$work/options.help" "$work/man.options")
[ -z "$extra" ] || fail "the man page names options no help names: $extra"
echo "man page: every paragraph of $(ls "$work"/help.* | wc -l) help texts, no other option"

# The completion, as bash runs it.
complete_words() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _pcxconv
             printf "%s\n" "${COMPREPLY[@]}" | sort -u' completion "$completion" "$@"
}
[ "$(complete_words pcxconv '')" = "$(printf '%s\n' $verbs | sort -u)" ] ||
    fail "completion of a verb: $(complete_words pcxconv '' | tr '\n' ' ')"
# The options for every verb: the items of the program help's "Options..." sections.
sed -n '/^Options.*:$/,/^$/p' "$work/help.program" | grep -E '^ +-' | options_in >"$work/common"
for verb in $verbs; do
    options_in "$work/help.$verb" | cat - "$work/common" | grep -- '^--' | sort -u >"$work/want"
    complete_words pcxconv "$verb" in.pcx -- >"$work/got"
    cmp -s "$work/want" "$work/got" ||
        fail "completion of $verb's options: $(tr '\n' ' ' <"$work/got"), help: $(tr '\n' ' ' <"$work/want")"
    # Values the help lists as a|b|c.
    grep -oE -- '--[a-z-]+[ =][a-z0-9]+(\|[a-z0-9]+)+' "$work/help.$verb" | sort -u |
        while read -r listed; do
            option=${listed%%[ =]*}
            want=$(printf '%s\n' "${listed#*[ =]}" | tr '|' '\n' | sort -u)
            got=$(complete_words pcxconv "$verb" "$option" '')
            [ "$got" = "$want" ] || fail "completion after $verb $option: $(echo $got), help: $(echo $want)"
        done
done
echo "completion: the verbs, each verb's options and their listed values, as the help has them"
