#!/usr/bin/env bash
# The last page of an uninstall with DeleteAPFolder=1 left open, under other names than the
# defaults: while the uninstaller runs, no batch file runs and none of its files goes (it could run
# again as it was). Once it has ended, the batch file waits as long as its setup.exe cannot be
# deleted (here another program holds it, past the 60 tries after which the batch file once gave
# up), deleting none of the uninstaller's files meanwhile; once it can, everything of ours goes and
# the prefix is as it was before the install.
source "$(dirname "$0")/lib.sh"
begin_test final_page_left_open
windows_version win7
write_setup_ini '[Customized_Setting]' 'APPFolderName=Acme RAID' 'AppName=Acme RAID' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Acme RAID"
title="Acme RAID - Uninstallation Wizard"
before=$(prefix_state)
silent_setup
expect_eq "$CODE" 0 "the install"
uninstaller=$(files_below "$folder/Uninstall")

wine_run "$folder/Uninstall/setup.exe" delpkg 2>"$T/stderr" &
setup_pid=$!
probe window "$title" click 1000 wait-visible 1 1 expect-text 1001 "The wizard has completed the removal successfully."
# The page stays open as long as the test checks: the uninstaller is still running meanwhile.
expect_eq "$(wine_programs | awk '$2 == "cmd.exe"')" "" "no batch file runs while the last page is open"
expect_eq "$(files_below "$folder/Uninstall")" "$uninstaller" "the uninstaller's files all stay while it runs"
expect_eq "$(ls "$folder")" "Uninstall" "everything else of ours is gone"

hold_file 'C:\Program Files\Acme RAID\Uninstall\setup.exe'
probe window "$title" click 1 wait-gone
code=0
wait "$setup_pid" || code=$?
expect_eq "$code" 0 "the uninstall ends with exit code 0"
# Each try of the batch file that finds setup.exe still there waits with one ping of a second: count
# them (by their process name, a quick look however busy the machine, then by the test's prefix). A
# batch file that makes no try for WAIT_BOUND seconds has hung.
batch=$(wine_programs | awk '$2 == "cmd.exe" { print $1 }')
[ -n "$batch" ] || fail "no batch file runs once the uninstaller has ended"
tries=0
seen=" "
last_try=$SECONDS
while [ "$tries" -le 60 ]; do
    [ -e "/proc/$batch" ] || fail "the batch file ended after $tries tries, though setup.exe is still there"
    for pid in $(pgrep -x 'ping|ping\.exe' || true); do
        [[ $seen != *" $pid "* ]] && grep -qsxzF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" || continue
        seen+="$pid "
        tries=$((tries + 1))
        last_try=$SECONDS
    done
    if [ $((SECONDS - last_try)) -ge "$WAIT_BOUND" ]; then
        clock_ended "the batch file made no try for $WAIT_BOUND s, after $tries tries"
        exit 1
    fi
    nap 0.3
done
expect_eq "$(files_below "$folder/Uninstall")" "$uninstaller" \
    "after $tries tries the batch file still waits, and has deleted none of the uninstaller's files"
release_held
expect_eq "$(prefix_state)" "$before" "once setup.exe can be deleted, the prefix is as it was"
