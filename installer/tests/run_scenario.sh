#!/usr/bin/env bash
# Runs one installer scenario for ctest.
set -uo pipefail
scenario=$1
source "$(dirname "$0")/processes.sh"
# ctest's descriptors beyond the standard three are no business of the scenario's programs.
close_inherited_descriptors
name=${scenario##*/test_}
name=${name%.sh}
prefix=${DUOVAULT_WINE_TEST_ROOT:?}/run/$name/prefix
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Debian's Wine keeps a prefix's server socket in /run/user/<uid>/wine while that folder exists, and
# under /tmp otherwise. A login session of the same user that begins or ends during a test (root's,
# on a CI machine) makes the folder come or go: a program started after that finds no server, starts
# a second one of its own (with -p0), and that one kills whatever starts while it shuts down. As
# root, where a mount namespace can be had, each scenario sees an empty /run/user of its own, so the
# place never changes under it.
isolated=()
if [ "$(id -u)" = 0 ] && [ -d /run/user ] && command -v unshare >/dev/null &&
    unshare --mount --propagation private mount -t tmpfs -o mode=0755,size=64k none /run/user 2>/dev/null; then
    isolated=(unshare --mount --propagation private
        sh -c 'mount -t tmpfs -o mode=0755,size=64k none /run/user && exec "$@"' sh)
fi

# A run of the scenario. What it and its programs say goes to a file, not to ctest's pipe, which
# ctest reads until every holder has let go of it. A run has 400 s, so that a second one fits in
# ctest's time; then, however it ended, nothing of its prefix lives on. Its words are shown.
run() {
    local status=0
    timeout --kill-after=10 400 "${isolated[@]}" bash "$scenario" </dev/null >"$log" 2>&1 || status=$?
    [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || echo "FAIL: the scenario did not end within 400 s" >>"$log"
    end_prefix_processes "$prefix" all "note: left by the scenario as it ended, and ended now" 2>>"$log" || status=1
    cat "$log"
    return "$status"
}

run
status=$?
[ "$status" -eq 0 ] && exit 0

# Now and then, on a loaded machine, Wine itself ends the programs of a test: a program dies by a
# signal before it has run ("Quit", "Killed"), Wine says "wine client error", a program ends as only
# Wine ends it (by a signal, or with exit code 1 and not a word said), Wine leaves a program stuck in
# its start-up, or the test's Wine server has gone (the notes of lib.sh). That says nothing about the
# installer, whose own failures end in an exit code or a check that does not hold. Such a run is
# tried once more, from a fresh copy of the prefix; both runs are shown when the second fails too.
wine_ended_it() {
    grep -qE 'wine client error|^note: the test.s Wine server|^note: Wine (ended|left) |: [0-9]+ (Quit|Killed)( \(core dumped\))? .*[$]WINE64' "$log"
}
wine_ended_it || exit "$status"
echo "--- Wine ended programs of this test by itself (see above); the test runs once more ---"
run
