#!/usr/bin/env bash
# The branded edition: RaidAPTitle.bmp in Application selects the FASTSPINDLE section of setup.ini
# and ships both branding bitmaps; the installed uninstaller finds the edition in its install folder.
# An uninstall that cannot finish (the run-time DLL held open) keeps what tells the edition with the
# way to the next removal, which then finishes as the branded edition's.
source "$(dirname "$0")/lib.sh"
begin_test branded_edition
windows_version winxp64
cp "$T/pkg/setupENU.dll" "$T/pkg/Application/RaidAPTitle.bmp"   # any file will do: only its presence counts
cp "$T/pkg/setupENU.dll" "$T/pkg/Application/title_about.bmp"
write_setup_ini '[Customized_Setting]' 'APPFolderName=Duovault' 'AppName=Duovault' \
    '[FASTSPINDLE_Customized_Setting]' 'APPFolderName=FastSpindle' 'AppName=FastSpindle RAID' \
    '[Startup]' 'CompanyName=FastSpindle Inc.'
before=$(prefix_state)

# "SilentDel" alone is no mode of its own: it shows the install wizard, of the branded edition.
wine_run "$T/pkg/setup.exe" SilentDel &
setup_pid=$!
probe window "FastSpindle RAID - Installation Wizard" expect-text 1000 "Install" click 2 wait-gone
wait "$setup_pid"

code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Program Files/FastSpindle" | grep -v '^Uninstall/')" "DuovaultRuntime.dll
DuovaultSetup.exe
RaidAPTitle.bmp
title_about.bmp" "the branding bitmaps are installed"
[ ! -e "$DRIVE_C/Program Files/Duovault" ] || fail "the plain edition's folder was made"
expect_eq "$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\FastSpindle')" \
'DisplayName=REG_SZ:FastSpindle RAID
DisplayVersion=REG_SZ:1.00.00
Publisher=REG_SZ:FastSpindle Inc.
UninstallString=REG_SZ:"C:\Program Files\FastSpindle\Uninstall\setup.exe" delpkg' "the branded uninstall entry"
expect_eq "$(probe lnk "$DESKTOP\\FastSpindle RAID.lnk")" \
    'target=C:\Program Files\FastSpindle\DuovaultSetup.exe args=' "the desktop shortcut has the product's name"

wine_run "$DRIVE_C/Program Files/FastSpindle/Uninstall/setup.exe" delpkg &
setup_pid=$!
probe window "FastSpindle RAID - Uninstallation Wizard" expect-text 1005 "FastSpindle RAID - Uninstallation Wizard" \
    click 1000 wait-visible 1 1 expect-text 1001 "The wizard has completed the removal successfully." click 1 wait-gone
wait "$setup_pid"
wine_wait
expect_eq "$(files_below "$DRIVE_C/Program Files/FastSpindle" | grep -v '^Uninstall/')" "" "the branded files are removed"
expect_eq "$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\FastSpindle')" "no key" \
    "the branded uninstall entry is gone"

# Again, with the run-time DLL held open while the first uninstall runs.
write_setup_ini '[Customized_Setting]' 'APPFolderName=Duovault' 'AppName=Duovault' \
    '[FASTSPINDLE_Customized_Setting]' 'APPFolderName=FastSpindle' 'AppName=FastSpindle RAID' 'DeleteAPFolder=1' \
    '[Startup]' 'CompanyName=FastSpindle Inc.'
silent_setup
expect_eq "$CODE" 0 "a reinstall"
hold_file 'C:\Program Files\FastSpindle\DuovaultRuntime.dll'
wizard_run_through "$DRIVE_C/Program Files/FastSpindle/Uninstall/setup.exe" delpkg "FastSpindle RAID - Uninstallation Wizard" \
    "The removal failed." 1
expect_eq "$(files_below "$DRIVE_C/Program Files/FastSpindle" | grep -v '^Uninstall/')" "DuovaultRuntime.dll
RaidAPTitle.bmp" "the held DLL stays, and the bitmap that tells the edition"
release_held
uninstall_as_users_do "FastSpindle RAID" FastSpindle "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$before" "the next removal leaves the prefix as it was"
