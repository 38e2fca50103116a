#!/usr/bin/env bash
# Never through a link. A DLL of ours replaced by a symbolic link to another file is replaced by the
# DLL again on a reinstall, the other file untouched; an uninstall leaves a link in the place of a
# file of ours, and what it leads to, alone. An install folder or Start-menu folder that is a link
# to another folder is refused before the first write, and so is an uninstall through one. Device
# names as Windows counts them (COM¹, LPT², CONIN$, CONOUT$) are refused with their reason.
source "$(dirname "$0")/lib.sh"
begin_test links_and_devices
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Duovault"
uninstall() {  # uninstaller, closing main text, exit code, checks...
    wizard_run_through "$1" delpkg "Duovault - Uninstallation Wizard" "${@:2}"
}
before=$(prefix_state)

while IFS='|' read -r setting name; do
    write_setup_ini_utf16 '[Customized_Setting]' "$setting"
    silent_setup
    expect_eq "$CODE" 2 "refused: $setting"
    expect_eq "$STDERR" "setup: “$name” cannot be used: Windows keeps this name for itself." "the error stream says why"
done <<CASES
APPFileName=COM¹.exe|COM¹.exe
APPFolderName=LPT²|LPT²
APPFileName=CONOUT$|CONOUT$
APPFileName=CONIN$|CONIN$
APPFolderName=CONIN$|CONIN$
AppName=conout$|conout$
CASES
expect_eq "$(prefix_state)" "$before" "no device name wrote anything"

# Folders that are links to other folders.
startup="$DRIVE_C/$PROGRAMS_DIR/StartUp"
other="$DRIVE_C/Program Files/OtherProduct"
mkdir -p "$startup" "$other"
echo "theirs" >"$startup/Tool.lnk"
echo "CurrentDate=theirs" >"$other/RK.cfg"
linked=$(prefix_state)
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
ln -s "$startup" "$DRIVE_C/$PROGRAMS_DIR/Duovault"
silent_setup
expect_eq "$CODE" 2 "a Start-menu folder that is a link to StartUp"
expect_eq "$STDERR" "setup: “$PROGRAMS\\Duovault” is a link to another place and is left as it is; nothing was changed." \
    "the error stream says why"
rm "$DRIVE_C/$PROGRAMS_DIR/Duovault"
ln -s "$other" "$folder"
silent_setup
expect_eq "$CODE" 2 "an install folder that is a link to another product's"
expect_eq "$STDERR" "setup: “C:\\Program Files\\Duovault” is a link to another place and is left as it is; nothing was changed." \
    "the error stream says why"
rm "$folder"
expect_eq "$(prefix_state)" "$linked" "nothing was written into StartUp or the other product's folder"

# An uninstall through an install folder that has become a link deletes nothing.
silent_setup
expect_eq "$CODE" 0 "the install"
mv "$folder" "$folder.real"
ln -s "$folder.real" "$folder"
installed=$(prefix_state)
uninstall "$folder/Uninstall/setup.exe" "The removal failed." 2
expect_eq "$(prefix_state)" "$installed" "an uninstall through a linked install folder deletes nothing"
rm "$folder"
mv "$folder.real" "$folder"

# A DLL of ours replaced by a link to another file: the reinstall puts the DLL in the link's place.
theirs="$DRIVE_C/users/$WINE_USER/theirs.dll"
echo "their bytes" >"$theirs"
rm "$folder/DuovaultRuntime.dll"
ln -s "$theirs" "$folder/DuovaultRuntime.dll"
silent_setup
expect_eq "$CODE" 0 "the reinstall over the link $STDERR"
expect_eq "$(cat "$theirs")" "their bytes" "nothing was written through the link"
[ ! -L "$folder/DuovaultRuntime.dll" ] || fail "the link is still there"
cmp -s "$folder/DuovaultRuntime.dll" "$T/pkg/Application/DuovaultRuntime.dll" || fail "the DLL is not the package's"

# The same DLL's bytes behind a link: the uninstall deletes neither the link nor what it leads to.
cp "$T/pkg/Application/DuovaultRuntime.dll" "$theirs"
rm "$folder/DuovaultRuntime.dll"
ln -s "$theirs" "$folder/DuovaultRuntime.dll"
uninstall "$folder/Uninstall/setup.exe" "The wizard has completed the removal successfully." 0
[ -L "$folder/DuovaultRuntime.dll" ] || fail "the uninstall deleted the link"
cmp -s "$theirs" "$T/pkg/Application/DuovaultRuntime.dll" || fail "the uninstall deleted what the link leads to"
expect_eq "$(cd "$folder" && find . | LC_ALL=C sort)" ".
./DuovaultRuntime.dll" "nothing else of ours is left"

rm "$folder/DuovaultRuntime.dll" "$theirs"
rmdir "$folder"
silent_setup
expect_eq "$CODE" 0 "an install after it"
uninstall "$folder/Uninstall/setup.exe" "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$linked" "its uninstall leaves the prefix as it was"
