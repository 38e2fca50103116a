#!/usr/bin/env bash
# A desktop link goes with the uninstall wherever the desktop lies, on the user's own or another's:
# one user installs with a plain desktop and another, whose desktop OneDrive has moved, uninstalls;
# one user installs while OneDrive has the desktop and uninstalls after it has been moved back (the
# OneDrive folder stays, as Windows leaves it); and, to compare, two users with plain desktops. Each
# uninstall ends with exit code 0 and leaves the prefix as it was before the install.
source "$(dirname "$0")/lib.sh"
begin_test moved_desktops
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
shell_folders='Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
# Whose desktop setup.exe sees: a folder below C:\users.
desktop_of() { probe reg-set HKCU "$shell_folders" Desktop "C:\\users\\${1//\//\\}"; }
mkdir -p "$DRIVE_C/users/other/Desktop" "$DRIVE_C/users/other/OneDrive/Desktop" "$DRIVE_C/users/$WINE_USER/OneDrive/Desktop"
before=$(prefix_state)

while IFS='|' read -r what installing removing; do
    desktop_of "$installing"
    silent_setup
    expect_eq "$CODE" 0 "$what: the install $STDERR"
    [ -f "$DRIVE_C/users/$installing/Duovault.lnk" ] || fail "$what: no link on the installing user's desktop"
    desktop_of "$removing"
    uninstall_as_users_do Duovault Duovault "The wizard has completed the removal successfully." 0
    expect_eq "$STDERR" "" "$what: the uninstall says nothing on its error stream"
    expect_eq "$(prefix_state)" "$before" "$what: the uninstall leaves the prefix as it was"
done <<CASES
plain desktops|$WINE_USER/Desktop|other/Desktop
installed on a plain desktop, removed by a user whose desktop OneDrive has|$WINE_USER/Desktop|other/OneDrive/Desktop
installed while OneDrive had the desktop, removed after it was moved back|$WINE_USER/OneDrive/Desktop|$WINE_USER/Desktop
CASES
