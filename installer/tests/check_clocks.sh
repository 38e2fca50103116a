#!/usr/bin/env bash
# The clocks of the scenarios say so when they end something (a bound short enough to run out here):
# the failure names the clock and what was still running, no check after it blames the installer,
# and nothing of the run lives on. A file the test holds on purpose has no clock.
set -uo pipefail
here=$(dirname "$0")
source "$here/processes.sh"
close_inherited_descriptors
root=${DUOVAULT_WINE_TEST_ROOT:?}
status=0
expect() {  # what was said, pattern (grep -E), what
    if grep -qE -- "$2" <<<"$1"; then echo "ok: $3"; else echo "FAIL: $3"; status=1; fi
}
expect_not() {  # what was said, pattern (grep -E), what
    if grep -qE -- "$2" <<<"$1"; then echo "FAIL: $3"; status=1; else echo "ok: $3"; fi
}

said=$(PROGRAM_BOUND=5 bash "$here/run_scenario.sh" "$here/clocks/test_clocks_program_bound.sh")
code=$?
echo "$said" | sed 's/^/  | /'
expect "$code" '^[1-9][0-9]*$' "a run a clock ended has failed"
expect "$said" '^ok: the hold outlived the bound for a program$' "a file held on purpose has no clock"
expect "$said" '^FAIL: setup-probe.exe was still running after 5 s, the bound for a program the test waits for, and was ended: .*setup-probe.exe hold ' \
    "the bound for a program names itself and the program"
expect "$said" "^not judged, since a clock ended the test's programs before: the probe's run$" "a check after it is not judged"
expect_not "$said" "^FAIL: (the probe's run|exit code)" "no check after it fails as the installer's fault"

said=$(RUN_BOUND=20 bash "$here/run_scenario.sh" "$here/clocks/test_clocks_run_bound.sh")
code=$?
echo "$said" | sed 's/^/  | /'
expect "$code" '^[1-9][0-9]*$' "a run the clock ended has failed"
expect "$said" '^FAIL: the scenario was still running after 20 s, the bound for one run, and was ended; it ran:$' "the bound for a run names itself"
expect "$said" '^  [0-9]+ sleep 3600$' "and what the run was running"
left=
for pid in $(sed -nE 's/^  ([0-9]+) .*/\1/p' <<<"$said"); do ! kill -0 "$pid" 2>/dev/null || left+=" $pid"; done
expect "$left" '^$' "nothing of the run lives on"
said=$(WINE_START_BOUND=3 WINE_IDLE_BOUND=3 bash "$here/run_scenario.sh" "$here/clocks/test_clocks_start_up.sh")
code=$?
echo "$said" | sed 's/^/  | /'
expect "$code" '^[1-9][0-9]*$' "a run with a program stuck in its start-up has failed"
expect "$said" '^ok: a start-up that runs is not ended$' "a start-up that runs goes on"
expect "$said" '^note: Wine left stuck.exe stuck in its start-up .*, and it was ended: stuck.exe$' "one that no longer runs is Wine's failure"
expect "$said" '^--- Wine ended programs of this test by itself .* the test runs once more ---$' "and the scenario runs once more"

for name in clocks_program_bound clocks_start_up; do
    expect "$(prefix_processes "$root/run/$name/prefix")" '^$' "nothing of $name lives on"
done
rm -rf "$root"/run/clocks_*
exit "$status"
