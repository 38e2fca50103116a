#!/usr/bin/env bash
# Runs one installer scenario for ctest. Now and then, on a loaded machine, Wine itself ends the
# programs of a test: a program dies by a signal before it has run ("Quit", "Killed"), Wine says
# "wine client error", or the test's Wine server has gone (end_test's note). That says nothing about
# the installer, whose own failures end in an exit code or a check that does not hold. Such a run
# is tried once more, from a fresh copy of the prefix; both runs are shown when the second fails too.
set -uo pipefail
scenario=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

bash "$scenario" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0

wine_ended_it() {
    grep -qE 'wine client error|^note: the test.s Wine server|: [0-9]+ (Quit|Killed)( \(core dumped\))? .*[$]WINE64' "$log"
}
wine_ended_it || exit "$status"
echo "--- Wine ended programs of this test by itself (see above); the test runs once more ---"
bash "$scenario"
