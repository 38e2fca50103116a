#!/usr/bin/env bash
# Names the install cannot use are refused before the first write (exit code 2, the refusal on the
# error stream, the prefix unchanged; in HKCU only setup.exe's own compatibility mark, written at
# every start on Windows NT 6); a failure after the first write undoes the install (exit code 1,
# what failed on the error stream, the prefix as before), for a first install and for a reinstall.
source "$(dirname "$0")/lib.sh"
begin_test hostile_names
windows_version win7
long=$(printf 'x%.0s' $(seq 300))
cut=${long:0:259}
before=$(prefix_state)
while IFS='|' read -r setting said; do
    write_setup_ini '[Customized_Setting]' "$setting"
    code=0; wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || code=$?
    # One check for both, so that a wrong exit code shows what setup said.
    expect_eq "$code $(tr -d '\r' <"$T/stderr")" "2 setup: $said" "refused, saying why: ${setting:0:60}"
done <<CASES
APPFolderName=CON|“CON” cannot be used: Windows keeps this name for itself.
APPFolderName=lpt9|“lpt9” cannot be used: Windows keeps this name for itself.
AppName=NUL|“NUL” cannot be used: Windows keeps this name for itself.
APPFileName=COM1.exe|“COM1.exe” cannot be used: Windows keeps this name for itself.
APPFolderName=Duo;vault|“Duo;vault” cannot be used: it is not one plain name.
APPFileName=RKRaidEvent.log|“RKRaidEvent.log” cannot be used: another file of the product has this name.
APPFileName=RKSectors.journal|“RKSectors.journal” cannot be used: another file of the product has this name.
AppName=Uninstall|“Uninstall” cannot be used: another file of the product has this name.
AppName=$long|“C:\ProgramData\Microsoft\Windows\Start Menu\Programs\\$cut” cannot be used: the path is longer than Windows allows.
APPFileName=$long|“C:\Program Files\Duovault\\$cut” cannot be used: the path is longer than Windows allows.
APPFolderName=$long|“C:\Program Files\\$cut” cannot be used: the path is longer than Windows allows.
CASES
wine_wait
expect_eq "$(prefix_state)" "$before" "nothing was written"
expect_eq "$(standin_calls)" "" "no service installer was run"
expect_eq "$(probe reg-values HKCU "$COMPAT_KEY")" "$(windows_path "$T/pkg/setup.exe" | tr 'A-Z' 'a-z')=REG_DWORD:1" \
    "the only compatibility mark is setup.exe's own"

# A failure half-way: the service installer cannot be started once the files and the entry are in.
cp "$T/pkg/Application/DmonSetup.exe" "$T/DmonSetup.exe"
echo "not a program" >"$T/pkg/Application/DmonSetup.exe"
write_setup_ini '[Customized_Setting]' 'APPFolderName=Duovault'
code=0; wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || code=$?
wine_wait
expect_eq "$code" 1 "a first install that fails half-way"
expect_eq "$(tr -d '\r' <"$T/stderr")" 'setup: “C:\Program Files\Duovault\DmonSetup.exe” could not be started.' \
    "the error stream says what failed"
expect_eq "$(prefix_state)" "$before" "the failed first install is undone"

cp "$T/DmonSetup.exe" "$T/pkg/Application/DmonSetup.exe"
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 0 "the install"
echo "events" >"$DRIVE_C/Program Files/Duovault/RKRaidEvent.log"
installed=$(prefix_state)
echo "not a program" >"$T/pkg/Application/DmonSetup.exe"
write_setup_ini '[Customized_Setting]' 'APPFolderName=Duovault' '[Startup]' 'Version=2.00.00'
: >"$CALLS"
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
wine_wait
expect_eq "$code" 1 "a reinstall that fails half-way"
expect_eq "$(prefix_state)" "$installed" "the failed reinstall puts back the earlier install"
expect_eq "$(standin_calls)" "DmonSetup run -k
DmonSetup run -u
DmonSetup run -i" "the earlier install's service is stopped, then installed again"
