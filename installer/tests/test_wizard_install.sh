#!/usr/bin/env bash
# The install wizard from start to Finish with the launch box ticked: the main program starts.
source "$(dirname "$0")/lib.sh"
begin_test wizard_install
windows_version win7

wine_run "$T/pkg/setup.exe" &
setup_pid=$!
title="Duovault - Installation Wizard"
probe window "$title" \
    expect-text 0 "$title" \
    expect-text 1005 "$title" \
    expect-shape "$(windows_path "$T/pkg/setup.exe")" \
    expect-text 1000 "Install" \
    expect-text 2 "Cancel" \
    expect-text 1001 "The wizard is ready to begin the installation." \
    expect-text 1002 "Click “Install” to begin the installation. Click “Cancel” to exit the wizard." \
    expect-visible 1 0 expect-visible 1008 0 expect-visible 1003 0 \
    click 1000 \
    wait-visible 1 1 \
    expect-text 1 "Finish" \
    expect-text 1001 "The wizard has completed the installation successfully." \
    expect-text 1002 "Click “Finish” to exit the wizard." \
    expect-text 1008 "Start the application now" \
    expect-visible 1008 1 expect-check 1008 1 \
    expect-visible 1003 0 expect-visible 1000 0 expect-enabled 2 0 expect-enabled 1004 1
[ -z "${DUOVAULT_SCREENSHOTS:-}" ] || xwd -root -silent >"$DUOVAULT_SCREENSHOTS/wizard-install-finished.xwd"
probe window "$title" click 1 wait-gone wait-class-window QWidget Duovault
code=0; wait "$setup_pid" || code=$?
expect_eq "$code" 0 "the installer ends with exit code 0"
probe close-class-window QWidget Duovault
wine_wait
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT6" "installed files"
expect_eq "$(standin_calls)" "DmonSetup run -i
DuovaultSetup started
DuovaultSetup closed" "Finish with the box ticked starts the main program, which gets the mutex"
