#!/usr/bin/env bash
# "setup s" on Windows NT 6 in a fresh prefix, then again over the first install.
source "$(dirname "$0")/lib.sh"
begin_test silent_install_nt6
windows_version win7

code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT6" "installed files"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" \
'DisplayName=REG_SZ:Duovault
DisplayVersion=REG_SZ:1.00.00
Publisher=REG_SZ:CORVANE TECHNOLOGY CO., LTD
UninstallString=REG_SZ:"C:\Program Files\Duovault\Uninstall\setup.exe" delpkg' "uninstall entry"
expect_eq "$(probe reg-values HKLM "$RUN_KEY" | grep -c '^Duovault=' || true)" 0 "no Run value on NT 6"
expect_eq "$(probe lnk "$DESKTOP\\Duovault.lnk" lnk "$PROGRAMS\\Duovault\\Duovault.lnk" lnk "$PROGRAMS\\Duovault\\Uninstall.lnk")" \
'target=C:\Program Files\Duovault\DuovaultSetup.exe args=
target=C:\Program Files\Duovault\DuovaultSetup.exe args=
target=C:\Program Files\Duovault\Uninstall\setup.exe args=delpkg' "desktop and Start-menu shortcuts"
expect_eq "$(ls "$DRIVE_C/$PROGRAMS_DIR/Duovault")" "Duovault.lnk
Uninstall.lnk" "the Start-menu folder holds the two links"
setup_path=$(windows_path "$T/pkg/setup.exe" | tr '[:upper:]' '[:lower:]')
expect_eq "$(probe reg-values HKCU "$COMPAT_KEY")" \
"C:\\Program Files\\Duovault\\DuovaultSetup.exe=REG_DWORD:1
$setup_path=REG_DWORD:1" "compatibility marks of the installer and the main program"
expect_eq "$(standin_calls)" "DmonSetup run -i" "the service installer is installed once"

# Over the first install: the old service goes first.
: >"$CALLS"
code=0; wine_run "$T/pkg/setup.exe" /S || code=$?
wine_wait
expect_eq "$code" 0 "the reinstall ends with exit code 0"
expect_eq "$(standin_calls)" "DmonSetup run -k
DmonSetup run -u
DmonSetup run -i" "a reinstall stops and removes the old service before installing the new"
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT6" "the same files after the reinstall"
