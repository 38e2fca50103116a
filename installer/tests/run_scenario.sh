#!/usr/bin/env bash
# Runs one installer scenario for ctest: all of it, or one case of its tables (see cases in lib.sh).
#   run_scenario.sh SCENARIO [CASE CASE-ID]
set -uo pipefail
scenario=$1
export SCENARIO_CASE=${2:-} SCENARIO_CASE_ID=${3:-}
source "$(dirname "$0")/processes.sh"
# ctest's descriptors beyond the standard three are no business of the scenario's programs.
close_inherited_descriptors
name=${scenario##*/test_}
name=${name%.sh}
prefix=${DUOVAULT_WINE_TEST_ROOT:?}/run/$name${SCENARIO_CASE_ID:+.$SCENARIO_CASE_ID}/prefix
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# As root, where namespaces can be had, a scenario runs with a process namespace and a mount namespace
# of its own:
# - Its /proc lists its own processes alone. The tests look at their processes several times a second
#   (lib.sh), and a look at every process of a busy machine, a few hundred, costs far more than one
#   at a few dozen. Whatever the scenario leaves ends with it: the namespace's first process (sh,
#   which waits for the scenario) ends, and the kernel ends every other.
# - Debian's Wine keeps a prefix's server socket in /run/user/<uid>/wine while that folder exists,
#   and under /tmp otherwise. A login session of the same user that begins or ends during a test
#   (root's, on a CI machine) makes the folder come or go: a program started after that finds no
#   server, starts a second one of its own (with -p0), and that one kills whatever starts while it
#   shuts down. So the scenario sees an empty /run/user of its own, and the place never changes
#   under it.
isolated=()
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
    unshare --mount --propagation private --pid --fork --mount-proc true 2>/dev/null; then
    isolated=(unshare --mount --propagation private --pid --fork --mount-proc --kill-child
        sh -c '[ ! -d /run/user ] || mount -t tmpfs -o mode=0755,size=64k none /run/user || exit 1; "$@"' sh)
fi

# How long a run may take before it counts as hung. Every wait inside a run has a clock of its own
# that names what it waited for; this one catches what none of those does. It is many times what the
# longest run takes on a quiet machine, and a second run fits in ctest's time (CMakeLists.txt).
: "${RUN_BOUND:=1200}"

# The processes of a tree, parents first: "pid command line" lines.
process_tree() {  # pid
    local stat pid ppid
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
        { read -r stat <"$stat"; } 2>/dev/null || continue
        pid=${stat%% *}
        stat=${stat##*) }
        ppid=${stat#* }
        children[${ppid%% *}]+=" $pid"
    done
    tree_below() {
        echo "$1 $(command_line "$1")"
        local child
        for child in ${children[$1]:-}; do tree_below "$child"; done
    }
    tree_below "$1"
}

# A run of the scenario. What it and its programs say goes to a file, not to ctest's pipe, which
# ctest reads until every holder has let go of it. A run still going after RUN_BOUND seconds is
# ended, and what it was running then is named; however it ended, nothing of its prefix lives on. Its
# words are shown.
run() {
    local status=0 pid clock ended tree
    # (Appended to by every writer, the clock's words below too.)
    : >"$log"
    "${isolated[@]}" bash "$scenario" </dev/null >>"$log" 2>&1 &
    pid=$!
    sleep "$RUN_BOUND" &
    clock=$!
    wait -n -p ended "$pid" "$clock" || status=$?
    if [ "$ended" = "$clock" ]; then
        tree=$(process_tree "$pid")
        echo "FAIL: the scenario was still running after $RUN_BOUND s, the bound for one run, and was ended; it ran:" >>"$log"
        sed 's/^/  /' <<<"$tree" >>"$log"
        # The scenario's own ending first (its trap ends its prefix), then whatever is left.
        kill -TERM $(awk -v scenario="bash $scenario" 'substr($0, index($0, " ") + 1) == scenario { print $1 }' <<<"$tree")
        for _ in {1..100}; do kill -0 "$pid" 2>/dev/null || break; nap 0.1; done
        kill -KILL $(process_tree "$pid" | cut -d' ' -f1) 2>/dev/null
        wait "$pid" 2>/dev/null
        status=1
    else
        kill "$clock"
        wait "$clock" 2>/dev/null
    fi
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
