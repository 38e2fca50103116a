#!/usr/bin/env bash
# "setup s" on Windows NT 5.2: a Run value, no service installer, no compatibility mark. Then the
# installed uninstaller, through its wizard, removes what the install made and nothing else; an
# install over what it left goes ahead.
source "$(dirname "$0")/lib.sh"
begin_test silent_install_nt5_and_uninstall
windows_version winxp64

code=0; wine_run "$T/pkg/setup.exe" -s || code=$?
wine_wait
expect_eq "$code" 0 "silent install ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$INSTALLED_FILES_NT5" "installed files, no DmonSetup.exe"
expect_eq "$(probe reg-values HKLM "$RUN_KEY" | grep '^Duovault=')" \
'Duovault=REG_SZ:"C:\Program Files\Duovault\DuovaultSetup.exe" min' "Run value on NT 5"
expect_eq "$(probe reg-values HKCU "$COMPAT_KEY")" "no key" "no compatibility mark on NT 5"
expect_eq "$(standin_calls)" "" "no service installer on NT 5"

# What the uninstall must leave alone.
probe reg-set HKLM "$RUN_KEY" OtherTool '"C:\Program Files\Sibling\other.exe"'
mkdir -p "$DRIVE_C/Program Files/Sibling" "$DRIVE_C/$PROGRAMS_DIR/Other"
echo keep >"$DRIVE_C/Program Files/Sibling/keep.txt"
echo entry >"$DRIVE_C/$PROGRAMS_DIR/Other/Other.lnk"
echo "events" >"$DRIVE_C/Program Files/Duovault/RKRaidEvent.log"
echo "CurrentDate=" >"$DRIVE_C/Program Files/Duovault/RK.cfg"

wine_run "$DRIVE_C/Program Files/Duovault/Uninstall/setup.exe" delpkg &
setup_pid=$!
probe window "Duovault - Uninstallation Wizard" \
    expect-text 0 "Duovault - Uninstallation Wizard" \
    expect-text 1005 "Duovault - Uninstallation Wizard" \
    expect-text 1000 "Remove" \
    expect-text 1001 "The wizard will remove all installed features." \
    expect-text 1002 "Click “Remove” to begin the removal. Click “Cancel” to exit the wizard." \
    expect-visible 1008 0 \
    click 1000 \
    wait-visible 1 1 \
    expect-text 1001 "The wizard has completed the removal successfully." \
    expect-text 1002 "Click “Finish” to exit the wizard." \
    expect-visible 1008 0 \
    expect-visible 1000 0 \
    expect-enabled 2 0 \
    click 1 \
    wait-gone
code=0; wait "$setup_pid" || code=$?
wine_wait
expect_eq "$code" 0 "the uninstaller ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "RKRaidEvent.log
$(grep '^Uninstall/' <<<"$INSTALLED_FILES_NT5")" "with DeleteAPFolder 0 the Uninstall folder and the event log stay"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "the uninstall entry is gone"
expect_eq "$(probe reg-values HKLM "$RUN_KEY" | grep -E '^(Duovault|OtherTool)=')" \
'OtherTool=REG_SZ:"C:\Program Files\Sibling\other.exe"' "only our Run value is gone"
[ ! -e "$DRIVE_C/users/$WINE_USER/Desktop/Duovault.lnk" ] || fail "the desktop shortcut is still there"
[ ! -e "$DRIVE_C/$PROGRAMS_DIR/Duovault" ] || fail "the Start-menu folder is still there"
[ -f "$DRIVE_C/$PROGRAMS_DIR/Other/Other.lnk" ] || fail "another Start-menu entry went"
[ -f "$DRIVE_C/Program Files/Sibling/keep.txt" ] || fail "a sibling folder went"
expect_eq "$(standin_calls)" "" "Finish after an uninstall starts nothing"

# What that uninstall left (the uninstaller, the event log) is this product's: a new install takes it.
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "an install over what the uninstall left ends with exit code 0"
expect_eq "$(files_below "$DRIVE_C/Program Files/Duovault")" "$(LC_ALL=C sort <<<"RKRaidEvent.log
$INSTALLED_FILES_NT5")" "installed files beside the kept event log"
