#!/usr/bin/env bash
# setup.ini naming a folder, program or product that is not one plain name: the silent install
# refuses with exit code 2, changes nothing and shows no message box (it would never end).
source "$(dirname "$0")/lib.sh"
begin_test refused_setup_ini
windows_version winxp64
before=$(cd "$DRIVE_C" && find . | LC_ALL=C sort)
uninstall_entries=$(probe reg-values HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Duovault')
for setting in 'APPFolderName=..\..\windows' 'APPFolderName=' 'APPFolderName=Duo%PATH%' \
               'APPFileName=..\..\windows\notepad.exe' 'AppName=..\..\x'; do
    write_setup_ini '[Customized_Setting]' "$setting"
    code=0; wine_run "$T/pkg/setup.exe" s || code=$?
    expect_eq "$code" 2 "refused: $setting"
done
wine_wait
expect_eq "$(cd "$DRIVE_C" && find . | LC_ALL=C sort | grep -v -E '^\./(windows|users|ProgramData)(/|$)' )" \
    "$(grep -v -E '^\./(windows|users|ProgramData)(/|$)' <<<"$before")" "no file or folder was made"
expect_eq "$(probe reg-values HKLM "$RUN_KEY" | grep -c '^Duovault=' || true)" 0 "no Run value"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "$uninstall_entries" "no uninstall entry"

# The wizard reports the refusal as a failed install (string 9), offers no launch, and ends with 2.
write_setup_ini '[Customized_Setting]' 'APPFolderName=..\..\windows'
wizard_run_through "$T/pkg/setup.exe" "" "Duovault - Installation Wizard" "The installation failed." 2 \
    expect-visible 1008 0

# An uninstaller in an Uninstall folder that no install made refuses to touch the folder above it
# (string 14).
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
stray="$DRIVE_C/users/$WINE_USER/Duovault"
mkdir -p "$stray/Uninstall"
cp "$T"/pkg/setup* "$stray/Uninstall/"
echo "mine" >"$stray/notes.txt"
wizard_run_through "$stray/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" "The removal failed." 2
[ -f "$stray/notes.txt" ] && [ -f "$stray/Uninstall/setup.exe" ] || fail "the stray uninstaller removed files"
[ ! -e "$stray/RkUninst.bat" ] || fail "the stray uninstaller wrote its batch file"
echo "ok: the folder above a stray uninstaller is left alone"
