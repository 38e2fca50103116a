#!/usr/bin/env bash
# An install never overwrites what is not the product's: a shared folder (Common Files) or a shell
# folder of the Start menu (StartUp) is refused by its name, and so is a folder, Start-menu folder
# or desktop that holds a file of another where the install would write one (exit code 2, nothing
# written, the refusal said on the error stream). A folder with only other files goes ahead, and
# so does a reinstall over our own install.
source "$(dirname "$0")/lib.sh"
begin_test folder_claims
windows_version win7
[ -d "$DRIVE_C/Program Files/Common Files" ] || fail "the prefix has no Common Files folder"
mkdir -p "$DRIVE_C/Program Files/Vendor Tools"
echo "theirs" >"$DRIVE_C/Program Files/Vendor Tools/tool.ini"
echo "theirs" >"$DRIVE_C/Program Files/Vendor Tools/VendorTools.exe"
mkdir -p "$DRIVE_C/$PROGRAMS_DIR/Vendor Start"
echo "theirs" >"$DRIVE_C/$PROGRAMS_DIR/Vendor Start/Uninstall.lnk"
echo "theirs" >"$DRIVE_C/users/$WINE_USER/Desktop/Vendor Desk.lnk"
tree() { (cd "$DRIVE_C" && find . -path ./windows -prune -o -print | LC_ALL=C sort); }
keys() {
    probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Common Files' \
        reg-values HKLM "$UNINSTALL_KEY" reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vendor Tools'
}
before=$(tree)
uninstall_keys=$(keys)
while IFS='|' read -r setting said; do
    IFS=';' read -ra keys <<<"$setting"
    write_setup_ini '[Customized_Setting]' "${keys[@]}"
    code=0; wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || code=$?
    # One check for both, so that a wrong exit code shows what setup said.
    expect_eq "$code $(tr -d '\r' <"$T/stderr")" "2 setup: $said" "refused, saying why: $setting"
done <<CASES
APPFolderName=Common Files|“Common Files” cannot be used: Windows keeps this name for itself.
AppName=StartUp|“StartUp” cannot be used: Windows keeps this name for itself.
AppName=Administrative Tools|“Administrative Tools” cannot be used: Windows keeps this name for itself.
APPFolderName=Vendor Tools;APPFileName=VendorTools.exe|“C:\Program Files\Vendor Tools\VendorTools.exe” is not from an installation of this product and is left as it is.
AppName=Vendor Start|“C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Vendor Start\Uninstall.lnk” is not from an installation of this product and is left as it is.
AppName=Vendor Desk|“C:\users\\$WINE_USER\Desktop\Vendor Desk.lnk” is not from an installation of this product and is left as it is.
CASES
wine_wait
expect_eq "$(tree)" "$before" "no file or folder was made, in Program Files or the Start menu"
expect_eq "$(keys)" "$uninstall_keys" "no uninstall entry"
expect_eq "$(standin_calls)" "" "no service installer was run"

# The wizard refuses the same way and says why.
write_setup_ini '[Customized_Setting]' 'AppName=StartUp'
wizard_run_through "$T/pkg/setup.exe" "" "StartUp - Installation Wizard" "The installation failed." 2 \
    expect-visible 1008 0 \
    expect-text 1002 $'“StartUp” cannot be used: Windows keeps this name for itself.\r\nClick “Finish” to exit the wizard.'

# A folder of another with none of our names in it is taken; the uninstall leaves its files and it.
write_setup_ini '[Customized_Setting]' 'APPFolderName=Vendor Tools'
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "an install into a folder that holds only files of another"
wine_run "$DRIVE_C/Program Files/Vendor Tools/Uninstall/setup.exe" delpkg &
probe window "Duovault - Uninstallation Wizard" click 1000 wait-visible 1 1 \
    expect-text 1001 "The wizard has completed the removal successfully." click 1 wait-gone
wait $!
wine_wait
expect_eq "$(files_below "$DRIVE_C/Program Files/Vendor Tools" | grep -v '^Uninstall/')" "VendorTools.exe
tool.ini" "the other's files stay, ours go"
[ -e "$DRIVE_C/$PROGRAMS_DIR/Duovault" ] && fail "the Start-menu folder is still there"

# Our own install, and a reinstall over it.
write_setup_ini '[Customized_Setting]' 'AppName=Duovault'
for round in install reinstall; do
    code=0; wine_run "$T/pkg/setup.exe" s || code=$?
    wine_wait
    expect_eq "$code" 0 "the $round ends with exit code 0"
    expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT6" "installed files after the $round"
done
expect_eq "$(ls "$DRIVE_C/$PROGRAMS_DIR/Duovault")" "Duovault.lnk
Uninstall.lnk" "the Start-menu folder holds the two links"
