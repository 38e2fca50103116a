#!/usr/bin/env bash
# An install takes a folder only when it is new or this product's own: a shared folder (Common
# Files), a shell folder of the Start menu (StartUp) or a folder of another is refused with exit
# code 2 and nothing written; a reinstall over our own install goes ahead.
source "$(dirname "$0")/lib.sh"
begin_test folder_claims
windows_version win7
[ -d "$DRIVE_C/Program Files/Common Files" ] || fail "the prefix has no Common Files folder"
mkdir -p "$DRIVE_C/Program Files/Vendor Tools"
echo "theirs" >"$DRIVE_C/Program Files/Vendor Tools/tool.ini"
tree() { (cd "$DRIVE_C" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }
before=$(tree)
uninstall_keys=$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Common Files' \
    reg-values HKLM "$UNINSTALL_KEY" reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vendor Tools')
for setting in 'APPFolderName=Common Files' 'AppName=StartUp' 'AppName=Administrative Tools' \
               'APPFolderName=Vendor Tools'; do
    write_setup_ini '[Customized_Setting]' "$setting"
    code=0; timeout 120 "$WINE64" "$T/pkg/setup.exe" s || code=$?
    expect_eq "$code" 2 "refused: $setting"
done
wine_wait
expect_eq "$(tree)" "$before" "no file or folder was made, in Program Files or the Start menu"
expect_eq "$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Common Files' \
    reg-values HKLM "$UNINSTALL_KEY" reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vendor Tools')" \
    "$uninstall_keys" "no uninstall entry"
expect_eq "$(standin_calls)" "" "no service installer was run"

# The wizard refuses the same way and says the install failed.
write_setup_ini '[Customized_Setting]' 'AppName=StartUp'
wizard_run_through "$T/pkg/setup.exe" "" "StartUp - Installation Wizard" "The installation failed." 2 \
    expect-visible 1008 0

# A Start-menu folder of another, under the product's name, is not taken either.
write_setup_ini '[Customized_Setting]' 'AppName=Duovault'
mkdir -p "$DRIVE_C/$PROGRAMS_DIR/Duovault"
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
expect_eq "$code" 2 "refused: a Start-menu folder Duovault that no install of ours made"
[ ! -e "$DRIVE_C/Program Files/Duovault" ] || fail "the refused install made its folder"
rmdir "$DRIVE_C/$PROGRAMS_DIR/Duovault"

# Our own install, and a reinstall over it.
for round in install reinstall; do
    code=0; wine_run "$T/pkg/setup.exe" s || code=$?
    wine_wait
    expect_eq "$code" 0 "the $round ends with exit code 0"
    expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT6" "installed files after the $round"
done
expect_eq "$(ls "$DRIVE_C/$PROGRAMS_DIR/Duovault")" "Duovault.lnk
Uninstall.lnk" "the Start-menu folder holds the two links"
