#!/usr/bin/env bash
# An uninstall entry whose key has lost its values (an install stopped between making the key and
# writing them; here emptied after an install) or only its UninstallString is still this product's
# while the record lists it: a reinstall goes ahead over it and writes it whole, and an uninstall,
# whether after that reinstall or straight over the damaged key, removes it. Each uninstall leaves
# the prefix as it was before the first install.
source "$(dirname "$0")/lib.sh"
begin_test entry_key_emptied
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Duovault"
before=$(prefix_state)
install() {  # what
    silent_setup
    expect_eq "$CODE" 0 "$1 ends with exit code 0 $STDERR"
}

while IFS='|' read -r what damage; do
    install "$what: the install"
    eval "$damage"
    install "$what: a reinstall over it"
    expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY" | tr -d '\r' | grep -c -E '^(UninstallString|DisplayName|Publisher|DisplayVersion)=')" 4 \
        "$what: the reinstall writes the entry whole"
    uninstall_as_users_do Duovault Duovault "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "$what: the uninstall after the reinstall leaves the prefix as it was"

    install "$what: the install"
    eval "$damage"
    wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
        "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "$what: an uninstall over it leaves the prefix as it was"
done < <(cases <<CASES
emptied|wine_run reg delete "HKLM\\\\$UNINSTALL_KEY" /va /f
without its UninstallString|wine_run reg delete "HKLM\\\\$UNINSTALL_KEY" /v UninstallString /f
CASES
)
