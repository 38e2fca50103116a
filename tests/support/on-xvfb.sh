#!/usr/bin/env bash
# Runs a command on a display of its own: a private Xvfb without a window
# manager, so that the stacking of windows is what the program asked for.
#
#   on-xvfb.sh COMMAND [ARGUMENT...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
# The tests' patience (patience.h): how long Xvfb may take to give its
# display while it runs, however loaded the machine.
patience=$(sed -n 's/^constexpr int kPatienceSeconds = \([0-9][0-9]*\);$/\1/p' "$here/patience.h")
if [ -z "$patience" ]; then
    echo "on-xvfb.sh: no kPatienceSeconds in $here/patience.h" >&2
    exit 1
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
# Xvfb writes the display's number once it takes connections.
fail() {
    echo "on-xvfb.sh: $1" >&2
    sed 's/^/  Xvfb: /' "$dir/log" >&2
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 1
}
start=$SECONDS
until [ -s "$dir/display" ]; do
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb ended before it gave a display"
    [ $((SECONDS - start)) -lt "$patience" ] ||
        fail "gave up after $patience s (the tests' patience) waiting for Xvfb, still running, to give a display"
    sleep 0.1
done
DISPLAY=:$(cat "$dir/display") QT_QPA_PLATFORM=xcb "$@"
result=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$result"
