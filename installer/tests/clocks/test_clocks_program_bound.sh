#!/usr/bin/env bash
# For check_clocks.sh, with a short PROGRAM_BOUND: a file held on purpose outlives the bound; a
# program the test waits for does not, and a check after it is not judged.
source "$(dirname "$0")/../lib.sh"
begin_test clocks_program_bound
hold_file 'C:\windows\win.ini'
nap $((PROGRAM_BOUND + 2))
kill -0 "$HOLD_PID" 2>/dev/null || fail "the hold was ended"
echo "ok: the hold outlived the bound for a program"
release_held
code=0
wine_run "$PROBE" hold 'C:\windows\win.ini' 'C:\never-made' || code=$?
expect_eq "$code" 0 "the probe's run"
