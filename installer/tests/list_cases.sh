#!/usr/bin/env bash
# Lists the cases of a scenario's tables given to cases (lib.sh) for CMakeLists.txt, one "id|name" line
# each: the id is the name in lower case, with "_" for each run of other characters than letters and
# digits. Fails on a name that is not plain words (the table may expand it), and on two names with
# one id.
set -euo pipefail
names=$(awk '/cases <<'\''?CASES'\''?$/ { table = 1; next } table && $0 == "CASES" { table = 0; next }
             table { sub(/\|.*/, ""); print }' "$1")
[ -n "$names" ] || exit 0
lines= ids=" "
while IFS= read -r name; do
    [[ $name != *[\$\\\`\;]* ]] || { echo "list_cases.sh: $1: the case \"$name\" is not plain words" >&2; exit 1; }
    id=${name,,}
    id=${id//[^a-z0-9]/_}
    while [[ $id == *__* ]]; do id=${id//__/_}; done
    id=${id#_}
    id=${id%_}
    [[ $ids != *" $id "* ]] || { echo "list_cases.sh: $1: two cases have the id $id" >&2; exit 1; }
    ids+="$id "
    lines+="$id|$name"$'\n'
done <<<"$names"
printf '%s' "$lines"
