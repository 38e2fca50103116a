#!/usr/bin/env bash
# DeleteAPFolder 1 with the main program's data and a user's file in the install folder: the
# uninstall deletes what the install made, by name, and leaves those, with their folder.
source "$(dirname "$0")/lib.sh"
begin_test delete_folder_keeps_data
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'

code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
folder="$DRIVE_C/Program Files/Duovault"
echo "sector 2048 to put back" >"$folder/RKSectors.journal"
echo "events" >"$folder/RKRaidEvent.log"
echo "CurrentDate=" >"$folder/RK.cfg"
mkdir -p "$folder/Reports"
echo "mine" >"$folder/Reports/array.txt"
echo "mine" >"$folder/Uninstall/notes.txt"

wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(files_below "$folder")" "RKRaidEvent.log
RKSectors.journal
Reports/array.txt
Uninstall/notes.txt" "the journal, the log and the user's files stay; nothing else of ours does"
expect_eq "$(cat "$folder/RKSectors.journal")" "sector 2048 to put back" "the journal is untouched"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "the uninstall entry is gone"
[ ! -e "$DRIVE_C/$PROGRAMS_DIR/Duovault" ] || fail "the Start-menu folder is still there"
