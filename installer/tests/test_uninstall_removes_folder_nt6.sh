#!/usr/bin/env bash
# An uninstall with DeleteAPFolder 1 on Windows NT 6: the service goes first, and RkUninst.bat
# (written beside the install folder, outside every folder it removes) deletes the uninstaller's
# files once it has ended; with nothing else in it, the install folder goes too, under Wine as well.
# A sibling folder stays.
source "$(dirname "$0")/lib.sh"
begin_test uninstall_removes_folder_nt6
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1' '[Startup]' 'Version=2.00.01'

code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY" | grep DisplayVersion)" "DisplayVersion=REG_SZ:2.00.01" "version from setup.ini"
mkdir -p "$DRIVE_C/Program Files/Sibling"
echo keep >"$DRIVE_C/Program Files/Sibling/keep.txt"
echo "CurrentDate=" >"$DRIVE_C/Program Files/Duovault/RK.cfg"

wizard_run_through "$DRIVE_C/Program Files/Duovault/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
[ ! -e "$DRIVE_C/Program Files/Duovault" ] || fail "the install folder is still there: $(find "$DRIVE_C/Program Files/Duovault")"
echo "ok: the install folder is gone"
[ -f "$DRIVE_C/Program Files/Sibling/keep.txt" ] || fail "a sibling folder went"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "the uninstall entry is gone"
expect_eq "$(standin_calls)" "DmonSetup run -i
DmonSetup run -k
DmonSetup run -u" "the service is stopped and removed before the files go"
