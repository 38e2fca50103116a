#!/usr/bin/env bash
# Cancel before an install changes nothing; the close box after an install starts nothing,
# whatever the launch box shows; unticking the box keeps Finish from starting the program.
source "$(dirname "$0")/lib.sh"
begin_test wizard_cancel_and_close_box
windows_version win7
title="Duovault - Installation Wizard"

wine_run "$T/pkg/setup.exe" &
setup_pid=$!
probe window "$title" click 2 wait-gone
wait "$setup_pid"
wine_wait
[ ! -e "$DRIVE_C/Program Files/Duovault" ] || fail "Cancel installed something"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "Cancel writes no uninstall entry"

wine_run "$T/pkg/setup.exe" &
setup_pid=$!
probe window "$title" click 1000 wait-visible 1 1 expect-check 1008 1 click 1004 wait-gone
wait "$setup_pid"
wine_wait
expect_eq "$(standin_calls)" "DmonSetup run -i" "the close box starts nothing"

: >"$CALLS"
wine_run "$T/pkg/setup.exe" &
setup_pid=$!
probe window "$title" click 1000 wait-visible 1 1 click 1008 expect-check 1008 0 click 1008 expect-check 1008 1 \
    click 1008 expect-check 1008 0 click 1 wait-gone
wait "$setup_pid"
wine_wait
expect_eq "$(standin_calls)" "DmonSetup run -k
DmonSetup run -u
DmonSetup run -i" "Finish with the box cleared starts nothing"
