#!/usr/bin/env bash
# An uninstall run from a package whose setup.ini names what is not ours (a shell folder, the
# folder and program of another product) refuses with exit code 2, says why, and deletes nothing:
# without the record of an install of ours, nothing is ours to delete.
source "$(dirname "$0")/lib.sh"
begin_test hostile_uninstall
windows_version win7
common_startup="$DRIVE_C/$PROGRAMS_DIR/StartUp"
mkdir -p "$common_startup" "$DRIVE_C/Program Files/OtherProduct/Uninstall"
echo "theirs" >"$common_startup/Tool.lnk"
echo "theirs" >"$DRIVE_C/users/$WINE_USER/Desktop/StartUp.lnk"
echo "theirs" >"$DRIVE_C/Program Files/Common Files/RK.cfg"
echo "theirs" >"$DRIVE_C/Program Files/OtherProduct/OtherProduct.exe"
echo "theirs" >"$DRIVE_C/Program Files/OtherProduct/RK.cfg"
other_key='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OtherProduct'
probe reg-set HKLM "$other_key" UninstallString '"C:\Program Files\OtherProduct\Uninstall\setup.exe" delpkg' \
    reg-set HKLM "$other_key" DisplayName OtherProduct
before=$(prefix_state)

write_setup_ini '[Customized_Setting]' 'AppName=StartUp' 'APPFolderName=Common Files'
wizard_run_through "$T/pkg/setup.exe" delpkg "StartUp - Uninstallation Wizard" "The removal failed." 2 \
    expect-text 1002 $'“Common Files” cannot be used: Windows keeps this name for itself.\r\nClick “Finish” to exit the wizard.'
expect_eq "$(prefix_state)" "$before" "a shell folder's name: nothing deleted"

write_setup_ini '[Customized_Setting]' 'APPFolderName=OtherProduct' 'APPFileName=OtherProduct.exe' 'DeleteAPFolder=1'
wizard_run_through "$T/pkg/setup.exe" delpkg "Duovault - Uninstallation Wizard" "The removal failed." 2 \
    expect-text 1002 $'“C:\\Program Files\\OtherProduct” holds no record of an installation; nothing was removed.\r\nClick “Finish” to exit the wizard.'
expect_eq "$(prefix_state)" "$before" "another product's folder and key: nothing deleted"

# The same with our uninstaller put into the other product's Uninstall folder.
cp "$T"/pkg/setup* "$DRIVE_C/Program Files/OtherProduct/Uninstall/"
before=$(prefix_state)
wizard_run_through "$DRIVE_C/Program Files/OtherProduct/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The removal failed." 2
expect_eq "$(prefix_state)" "$before" "an uninstaller in another product's folder: nothing deleted"
expect_eq "$(standin_calls)" "" "no service installer was run"
