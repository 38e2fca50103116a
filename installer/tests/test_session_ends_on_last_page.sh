#!/usr/bin/env bash
# An uninstall with DeleteAPFolder=1 whose last page is open ("completed successfully", Finish not
# pressed) when the session ends: shut down or logged off (every window told the session ends, then
# the Wine server and every program with it), or the uninstaller killed with the server. The end of
# the session counts as Finish (exit code 0) and starts the removal; whatever it or the kill stopped,
# the next start finishes: nothing of the product is left, the prefix is as it was before the install.
source "$(dirname "$0")/lib.sh"
begin_test session_ends_on_last_page
windows_version win7
write_setup_ini '[Customized_Setting]' 'APPFolderName=Acme RAID' 'AppName=Acme RAID' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Acme RAID"
title="Acme RAID - Uninstallation Wizard"
before=$(prefix_state)
last_page() {  # how setup.exe is started: wine_run, or "$WINE64" for one the test ends with Wine
    silent_setup
    expect_eq "$CODE" 0 "the install $STDERR"
    "$1" "$folder/Uninstall/setup.exe" delpkg 2>"$T/stderr" &
    setup_pid=$!
    probe window "$title" click 1000 wait-visible 1 1 expect-text 1001 "The wizard has completed the removal successfully."
}

last_page wine_run
end_session
for _ in $(seq 450); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$setup_pid" 2>/dev/null && fail "the uninstaller runs on after the session's end"
code=0
wait "$setup_pid" || code=$?
expect_eq "$code" 0 "the end of the session counts as Finish: exit code 0"
next_start
expect_eq "$(prefix_state)" "$before" "the session ended: at the next start the prefix is as it was"

last_page "$WINE64"
next_start
wait "$setup_pid" || true
expect_eq "$(prefix_state)" "$before" "the uninstaller killed: at the next start the prefix is as it was"
