#!/usr/bin/env bash
# An uninstall with DeleteAPFolder=1 whose last page is open ("completed successfully", Finish not
# pressed) when the session ends: shut down or logged off (every window told the session ends, then
# the Wine server and every program with it), or the uninstaller killed. The end of
# the session counts as Finish (exit code 0) and starts the removal; whatever it or the kill stopped,
# the next start finishes: nothing of the product is left, the prefix is as it was before the install.
# (While a program holds the uninstaller open, the removal waits for it: so the removal that the end
# of the session starts is still under way when the power goes, and the next start is what finishes.)
# An install after the kill, before the next start, takes the folder over: the next start leaves it
# whole, and its uninstall leaves the prefix as it was.
source "$(dirname "$0")/lib.sh"
begin_test session_ends_on_last_page
windows_version win7
write_setup_ini '[Customized_Setting]' 'APPFolderName=Acme RAID' 'AppName=Acme RAID' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Acme RAID"
title="Acme RAID - Uninstallation Wizard"
before=$(prefix_state)
last_page() {  # how setup.exe is started: wine_run, or "$WINE64" for one the test kills
    silent_setup
    expect_eq "$CODE" 0 "the install $STDERR"
    "$1" "$folder/Uninstall/setup.exe" delpkg 2>"$T/stderr" &
    setup_pid=$!
    probe window "$title" click 1000 wait-visible 1 1 expect-text 1001 "The wizard has completed the removal successfully."
}

# The session ends: shut down or logged off.
session_ends() {
    last_page wine_run
    hold_file "$(windows_path "$folder/Uninstall/setup.exe")" hold until-wine-ends
    end_session
    await "the uninstaller to end with the session" process_ended "$setup_pid"
    code=0
    wait "$setup_pid" || code=$?
    expect_eq "$code" 0 "the end of the session counts as Finish: exit code 0"
    expect_eq "$(wine_programs | awk '$2 == "cmd.exe"' | wc -l)" 1 "the end of the session started the removal, which waits for the uninstaller"
    next_start
    wait "$HOLD_PID" || true
    unset HOLD_PID
    expect_eq "$(prefix_state)" "$before" "the session ended: at the next start the prefix is as it was"
}
process_ended() { ! kill -0 "$1" 2>/dev/null; }

# Killed as a program is ended by hand (Wine's process, and the Windows process it is, killed).
kill_setup() { kill -KILL "$setup_pid"; wait "$setup_pid" || true; wine_wait; }
uninstaller_killed() {
    last_page "$WINE64"
    kill_setup
    next_start
    expect_eq "$(prefix_state)" "$before" "the uninstaller killed: at the next start the prefix is as it was"
}
install_after_the_kill() {
    last_page "$WINE64"
    kill_setup
    silent_setup
    expect_eq "$CODE" 0 "an install after the kill $STDERR"
    next_start
    expect_eq "$(files_below "$folder")" "$INSTALLED_FILES_NT6" "the next start leaves that install whole"
    uninstall_as_users_do "Acme RAID" "Acme RAID" "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "its uninstall leaves the prefix as it was"
}

run_cases <<'CASES'
the session ends|session_ends
the uninstaller killed|uninstaller_killed
an install after the kill|install_after_the_kill
CASES
