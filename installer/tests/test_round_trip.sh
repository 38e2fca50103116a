#!/usr/bin/env bash
# Install, uninstall and install again, as often as a user likes: the main program's log and
# journal and a file of the user's survive every uninstall untouched, every reinstall goes ahead
# over what the uninstall left (with DeleteAPFolder 0 and 1), and the last uninstall leaves no
# folder of ours where it is empty.
source "$(dirname "$0")/lib.sh"
begin_test round_trip
windows_version win7
folder="$DRIVE_C/Program Files/Duovault"
install() {  # what
    local code=0
    wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || code=$?
    wine_wait
    expect_eq "$code" 0 "$1 ends with exit code 0 $(tr -d '\r' <"$T/stderr")"
}
uninstall() {
    wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
        "The wizard has completed the removal successfully." 0
}
data() { (cd "$folder" && md5sum RKRaidEvent.log RKSectors.journal notes.txt); }

write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=0'
install "the first install"
DUOVAULT_STANDIN_DATA=1 wine_run "$folder/DuovaultSetup.exe" &
probe wait-class-window QWidget Duovault close-class-window QWidget Duovault
wait $!
wine_wait
[ -s "$folder/RKRaidEvent.log" ] && [ -s "$folder/RKSectors.journal" ] || fail "the main program left no log or journal"
echo "mine" >"$folder/notes.txt"
kept=$(data)

uninstall
expect_eq "$(data)" "$kept" "the log, the journal and the user's file survive an uninstall with DeleteAPFolder 0"
install "a reinstall after an uninstall with DeleteAPFolder 0"

write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
install "a reinstall with DeleteAPFolder 1"
uninstall
expect_eq "$(data)" "$kept" "the log, the journal and the user's file survive an uninstall with DeleteAPFolder 1"
expect_eq "$(files_below "$folder")" "RKRaidEvent.log
RKSectors.journal
notes.txt" "nothing else of ours is left"
[ ! -e "$folder/Uninstall" ] || fail "the Uninstall folder is still there"
[ ! -e "$DRIVE_C/$PROGRAMS_DIR/Duovault" ] || fail "the Start-menu folder is still there"
install "a reinstall after an uninstall with DeleteAPFolder 1"
expect_eq "$(data)" "$kept" "the reinstall leaves the log, the journal and the user's file alone"

# The user clears out what the program and they kept: the last uninstall leaves nothing of ours.
rm "$folder/RKRaidEvent.log" "$folder/RKSectors.journal" "$folder/notes.txt"
uninstall
[ ! -e "$folder" ] || fail "the emptied install folder is still there: $(find "$folder")"
[ ! -e "$DRIVE_C/$PROGRAMS_DIR/Duovault" ] || fail "the Start-menu folder is still there"
[ ! -e "$DRIVE_C/users/$WINE_USER/Desktop/Duovault.lnk" ] || fail "the desktop link is still there"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "the uninstall entry is gone"
install "an install after the folder went"
