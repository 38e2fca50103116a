#!/usr/bin/env bash
# A reinstall under other names carries the earlier install over (Windows XP, with its Run value):
# with another AppName, the earlier desktop and Start-menu links and Run value; with another
# APPFileName, the earlier main program (and the Run value of ours no longer refuses it). The
# uninstall afterwards removes them with the rest. So does an uninstall run under another desktop
# folder than the install's (another user's): the link on the install's desktop goes too. Each
# uninstall leaves the prefix as it was before the first install.
source "$(dirname "$0")/lib.sh"
begin_test reinstall_other_names
windows_version winxp64
folder="$DRIVE_C/Program Files/Duovault"
cp "$T/pkg/Application/DuovaultSetup.exe" "$T/pkg/Application/AcmeRaid.exe"
mkdir -p "$DRIVE_C/users/other/Desktop"
before=$(prefix_state)
install() {  # what, setup.ini lines...
    write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1' "${@:2}"
    silent_setup
    expect_eq "$CODE" 0 "$1 ends with exit code 0 $STDERR"
}
uninstall() {  # AppName, what
    uninstall_as_users_do "$1" Duovault "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "$2: the uninstall leaves the prefix as it was"
}

another_app_name() {
    install "the first install"
    install "a reinstall as Acme RAID" 'AppName=Acme RAID'
    expect_eq "$(probe reg-values HKLM "$RUN_KEY")" "Acme RAID=REG_SZ:\"C:\\Program Files\\Duovault\\DuovaultSetup.exe\" min
Duovault=REG_SZ:\"C:\\Program Files\\Duovault\\DuovaultSetup.exe\" min" "both Run values start the main program"
    uninstall "Acme RAID" "another AppName"
}

another_app_file_name() {
    install "the first install"
    install "a reinstall with the main program AcmeRaid.exe" 'APPFileName=AcmeRaid.exe'
    expect_eq "$(probe reg-values HKLM "$RUN_KEY")" "Duovault=REG_SZ:\"C:\\Program Files\\Duovault\\AcmeRaid.exe\" min" \
        "the Run value starts the new main program"
    uninstall Duovault "another APPFileName"
}

both_names() {
    install "the first install"
    install "a reinstall as Acme RAID with the main program AcmeRaid.exe" 'AppName=Acme RAID' 'APPFileName=AcmeRaid.exe'
    uninstall "Acme RAID" "both names"
}

# Installed with another user's desktop folder, removed with this one's.
another_desktop() {
    local shell_folders='Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
    probe reg-set HKCU "$shell_folders" Desktop 'C:\users\other\Desktop'
    install "an install on another desktop"
    [ -f "$DRIVE_C/users/other/Desktop/Duovault.lnk" ] || fail "the install made no link on the other desktop"
    probe reg-set HKCU "$shell_folders" Desktop "C:\\users\\$WINE_USER\\Desktop"
    uninstall Duovault "an uninstall under another desktop folder"
}

run_cases <<'CASES'
another AppName|another_app_name
another APPFileName|another_app_file_name
both names|both_names
an uninstall under another desktop folder|another_desktop
CASES
