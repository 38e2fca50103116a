#!/usr/bin/env bash
# An uninstall that cannot finish says so and keeps its record. A read-only DLL of ours is deleted
# (its attribute cleared first). A DLL another program holds open stays (also one deleted only once
# it is closed, and one held with no sharing at all, which cannot even be read to compare): the
# uninstall ends with exit code 1 and "The removal failed.", names it in the wizard (whose sub text
# then reaches down to the buttons, room for a reason in any language) and on the error stream,
# deletes everything else of ours but the way to the next removal (the uninstall entry and the
# Start-menu link to the uninstaller), and keeps the DLL listed in its record beside the uninstaller
# (with DeleteAPFolder=1 no batch file removes them). Once the DLL is closed, that next removal,
# started as users do, leaves the prefix as it was.
source "$(dirname "$0")/lib.sh"
begin_test uninstall_cannot_finish
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Duovault"
dll='C:\Program Files\Duovault\DuovaultRuntime.dll'
uninstall() {  # closing main text, exit code, checks...
    wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" "$@"
}
before=$(prefix_state)

read_only_dll() {
    silent_setup
    expect_eq "$CODE" 0 "the install"
    chmod a-w "$folder/DuovaultRuntime.dll"
    probe expect-read-only "$dll" 1
    uninstall "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "the read-only DLL went with everything else"
}

# Held open, the way a program holds it (first without, then with others allowed to delete it,
# when it stays until closed, then sharing nothing, when it cannot be read).
held_dll() {  # how the probe holds it
    local hold=$1
    silent_setup
    expect_eq "$CODE" 0 "the install"
    hold_file "$dll" "$hold"
    uninstall "The removal failed." 1 expect-size 1002 354 150 \
        expect-text 1002 $'“C:\\Program Files\\Du...lt\\DuovaultRuntime.dll” could not be removed (another program may be using it); it stays listed for the next removal.\r\nClick “Finish” to exit the wizard.'
    expect_eq "$STDERR" "setup: “$dll” could not be removed (another program may be using it); it stays listed for the next removal." \
        "$hold: the error stream names the DLL"
    expect_eq "$(files_below "$folder" | grep -v '^Uninstall/')" "DuovaultRuntime.dll" "$hold: only the held DLL stays"
    grep -q 'DuovaultRuntime.dll' "$folder/Uninstall/Install.log" || fail "$hold: the record no longer lists the DLL"
    [ -f "$folder/Uninstall/setup.exe" ] || fail "$hold: the uninstaller went, though the DLL stays"
    expect_eq "$(ls "$DRIVE_C/$PROGRAMS_DIR/Duovault")" "Uninstall.lnk" "$hold: the Start-menu link to the uninstaller stays, alone"
    [ ! -e "$DRIVE_C/users/$WINE_USER/Desktop/Duovault.lnk" ] || fail "$hold: the desktop link is still there"
    release_held
    uninstall_as_users_do Duovault Duovault "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "$hold: the next removal leaves the prefix as it was"
}

# A desktop link that Windows refuses to delete (read-only, and the attribute cannot be cleared:
# here the file is made immutable, which Wine cannot undo) is named for what it is, and keeps
# nothing else from going, the way to the next removal and the uninstaller included: no later run
# could do better. Once it can go, by hand, the prefix is as it was.
undeletable_link() {
    link="$DRIVE_C/users/$WINE_USER/Desktop/Duovault.lnk"
    silent_setup
    expect_eq "$CODE" 0 "the install"
    chmod a-w "$link"
    # Whatever happens, the file can go with the test's prefix.
    trap '_status=$?; chattr -i "$link" 2>/dev/null || true; (exit "$_status"); end_test' EXIT
    if chattr +i "$link" 2>/dev/null; then
        uninstall "The removal failed." 1
        expect_eq "$STDERR" "setup: “$DESKTOP\\Duovault.lnk” could not be removed: Windows denies access to it. It is left for you to delete; the removal does not wait for it." \
            "the error stream names the link and why"
        chattr -i "$link"
        rm "$link"
        expect_eq "$(prefix_state)" "$before" "everything else went"
    else
        echo "skipped: a file cannot be made immutable here (chattr +i), so no link is one Windows refuses to delete"
    fi
}

run_cases <<'CASES'
a read-only DLL|read_only_dll
a DLL held open|held_dll hold
a DLL held open that others may delete|held_dll hold-deletable
a DLL held open that shares nothing|held_dll hold-exclusive
a desktop link Windows may not delete|undeletable_link
CASES
