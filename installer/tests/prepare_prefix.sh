#!/usr/bin/env bash
# Prepares the Wine prefix that every installer test copies (a new prefix takes about 20 s, a copy
# a second or so), and a German locale for the language tests.
source "$(dirname "$0")/lib.sh"
# Wine updates a prefix in place when its wine.inf is not the one the prefix was made with: the stamp
# names it, so that another Wine makes a new prepared prefix instead (the tests share its libraries).
stamp="$("$WINE64" --version) $(id -un) $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null)"
if [ -f "$BASE/ready" ] && [ "$(cat "$BASE/ready")" = "$stamp" ]; then
    echo "ok: the prepared prefix is there"
    exit 0
fi
export WINEPREFIX=$BASE/prefix HOME=$BASE/home
unset DISPLAY
# Nothing of Wine's outlives the making of the prefix: what a run that was cut short left, and what
# Wine leaves of this one (a program stuck in its start-up, a server that does not end), is ended.
trap 'end_prefix_processes "$WINEPREFIX" all "note: left of the prefix being made, and ended now" || true' EXIT
# Wine makes a new prefix in about 20 s; one that takes ten minutes has hung, and is made once more.
for try in 1 2; do
    end_prefix_processes "$WINEPREFIX" all "note: left of the prefix being made, and ended now" || true
    rm -rf "$BASE"
    mkdir -p "$BASE/home" "$BASE/locale"
    hung=
    timeout "$PROGRAM_BOUND" "$WINE64" wineboot -i >/dev/null 2>&1 || [ $? -lt 124 ] || hung="wineboot -i"
    timeout "$WAIT_BOUND" "$WINESERVER_BIN" -w || hung+=" wineserver -w"
    [ -z "$hung" ] && [ -f "$WINEPREFIX/system.reg" ] && break
    echo "note: Wine did not make the prefix (try $try; still running when its clock ran out: ${hung:-none})"
    [ "$try" -eq 1 ] || fail "wineboot made no prefix"
done
# The user's folders link into the home folder that made the prefix; each test has its own home,
# so they become plain folders of the prefix.
for link in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
    if [ -L "$link" ]; then rm "$link"; mkdir "$link"; fi
done
localedef -i de_DE -f UTF-8 "$BASE/locale/de_DE.UTF-8" >/dev/null 2>&1 || true
[ -d "$BASE/locale/de_DE.UTF-8" ] || fail "no German locale could be made"
echo "$stamp" >"$BASE/ready"
echo "ok: prefix prepared"
