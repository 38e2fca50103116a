#!/usr/bin/env bash
# A German user interface: the German texts; without setupDEU.dll the English ones. A German
# Windows XP installs into "Programme", and an uninstall started later in English still removes
# that folder: it works on the folder it was installed into.
source "$(dirname "$0")/lib.sh"
begin_test german
title="Duovault - Installation Wizard"

export LC_ALL=de_DE.UTF-8
wine_run "$T/pkg/setup.exe" &
setup_pid=$!
probe window "$title" expect-text 1000 "Installieren" expect-text 2 "Abbrechen" \
    expect-text 1001 "Der Assistent ist bereit, mit der Installation zu beginnen." click 2 wait-gone
wait "$setup_pid"

mv "$T/pkg/setupDEU.dll" "$T/setupDEU.dll"
wine_run "$T/pkg/setup.exe" &
setup_pid=$!
probe window "$title" expect-text 1000 "Install" \
    expect-text 1001 "The wizard is ready to begin the installation." click 2 wait-gone
wait "$setup_pid"
mv "$T/setupDEU.dll" "$T/pkg/setupDEU.dll"

windows_version winxp64
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Programme/Duovault")" "$INSTALLED_FILES_NT5" "a German XP installs into Programme"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY" | grep UninstallString)" \
    'UninstallString=REG_SZ:"C:\Programme\Duovault\Uninstall\setup.exe" delpkg' "uninstall entry"

export LC_ALL=C.UTF-8
wine_run "$DRIVE_C/Programme/Duovault/Uninstall/setup.exe" delpkg &
setup_pid=$!
probe window "Duovault - Uninstallation Wizard" expect-text 1000 "Remove" click 1000 wait-visible 1 1 \
    expect-text 1001 "The wizard has completed the removal successfully." click 1 wait-gone
wait "$setup_pid"
wine_wait
expect_eq "$(files_below "$DRIVE_C/Programme/Duovault" | grep -v '^Uninstall/')" "" "the English uninstall removed the German install"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "the uninstall entry is gone"
