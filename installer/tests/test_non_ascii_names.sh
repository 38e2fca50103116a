#!/usr/bin/env bash
# Names outside ASCII. An accented folder name, which this Windows' ANSI code page holds, works end
# to end with a Cyrillic product name: the install, the main program's run, and an uninstall with
# DeleteAPFolder=1 that removes every file, shortcut, folder and key of ours (its batch file reads
# the folder from its environment, whatever code page cmd reads the batch file in); an install after
# it and its uninstall leave the prefix as it was. Folder and program names the code page cannot
# hold (Cyrillic, an emoji), which the shortcuts would keep as "?", are refused before the first
# write, with their reason.
source "$(dirname "$0")/lib.sh"
begin_test non_ascii_names
windows_version win7
before=$(prefix_state)

said='cannot be used: this Windows cannot keep the name unchanged in a shortcut.'
while IFS='|' read -r setting name; do
    write_setup_ini_utf16 '[Customized_Setting]' "$setting" 'DeleteAPFolder=1'
    silent_setup
    expect_eq "$CODE" 2 "refused: $setting"
    expect_eq "$STDERR" "setup: “$name” $said" "the error stream says why"
done <<CASES
APPFolderName=Дуовольт|Дуовольт
APPFileName=Дуо😀.exe|Дуо😀.exe
CASES
expect_eq "$(prefix_state)" "$before" "nothing was written"

write_setup_ini_utf16 '[Customized_Setting]' 'APPFolderName=Café' 'AppName=Дуовольт' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Café"
silent_setup
expect_eq "$CODE" 0 "the install into Café ends with exit code 0 $STDERR"
expect_eq "$(files_below "$folder")" "$INSTALLED_FILES_NT6" "installed files"
expect_eq "$(probe lnk "$DESKTOP\\Дуовольт.lnk" lnk "$PROGRAMS\\Дуовольт\\Uninstall.lnk")" \
'target=C:\Program Files\Café\DuovaultSetup.exe args=
target=C:\Program Files\Café\Uninstall\setup.exe args=delpkg' "the shortcuts keep the names"
DUOVAULT_STANDIN_DATA=1 wine_run "$folder/DuovaultSetup.exe" &
probe wait-class-window QWidget Duovault close-class-window QWidget Duovault
wait $!
wine_wait
echo "CurrentDate=" >"$folder/RK.cfg"
wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Дуовольт - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(files_below "$folder")" "RKRaidEvent.log
RKSectors.journal" "the main program's log and journal stay; nothing of ours does"
[ ! -e "$folder/Uninstall" ] || fail "the Uninstall folder is still there"
[ ! -e "$DRIVE_C/$PROGRAMS_DIR/Дуовольт" ] || fail "the Start-menu folder is still there"
[ ! -e "$DRIVE_C/users/$WINE_USER/Desktop/Дуовольт.lnk" ] || fail "the desktop shortcut is still there"
expect_eq "$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Café')" "no key" \
    "the uninstall entry is gone"

rm "$folder/RKRaidEvent.log" "$folder/RKSectors.journal"
silent_setup
expect_eq "$CODE" 0 "an install after it"
wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Дуовольт - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$before" "its uninstall leaves the prefix as it was"
