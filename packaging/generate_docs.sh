#!/bin/sh
# Writes pcxconv's man page and bash completion from the built program's
# own --help and each verb's --help:
#   generate_docs.sh PROGRAM MAN_PAGE COMPLETION
set -eu
program=$1
man_page=$2
completion=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A help text that fails to print must fail the build, not shorten the page.
"$program" --help >"$work/program"
{
    echo "@program $("$program" --version)"
    cat "$work/program"
} >"$work/helps"
verbs=$(awk -v mode=verbs -f "$here/help_to_docs.awk" "$work/helps")
if [ -z "$verbs" ]; then
    echo "generate_docs.sh: no verbs found in $program --help" >&2
    exit 1
fi
for verb in $verbs; do
    "$program" "$verb" --help >"$work/verb"
    echo "@verb $verb" >>"$work/helps"
    cat "$work/verb" >>"$work/helps"
done

mkdir -p "$(dirname "$man_page")" "$(dirname "$completion")"
awk -v mode=man -f "$here/help_to_docs.awk" "$work/helps" >"$work/man"
awk -v mode=completion -f "$here/help_to_docs.awk" "$work/helps" >"$work/tables"
sed -e "/@PCXCONV_TABLES@/{r $work/tables" -e 'd' -e '}' \
    "$here/pcxconv-completion.bash" >"$work/completion"
mv "$work/man" "$man_page"
mv "$work/completion" "$completion"
