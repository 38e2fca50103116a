#!/usr/bin/env bash
# Runs a command on a display of its own: a private Xvfb without a window
# manager, so that the stacking of windows is what the program asked for.
#
#   on-xvfb.sh COMMAND [ARGUMENT...]
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
if [ ! -s "$dir/display" ]; then
    echo "on-xvfb.sh: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
DISPLAY=:$(cat "$dir/display") QT_QPA_PLATFORM=xcb "$@"
result=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$result"
