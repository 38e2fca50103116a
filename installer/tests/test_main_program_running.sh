#!/usr/bin/env bash
# While the main program holds the "Duovault" mutex, setup ends at once with exit code 3, says why
# on its error stream and changes nothing; a silent install whose setup.ini asks for it starts the
# main program, which gets the mutex.
source "$(dirname "$0")/lib.sh"
begin_test main_program_running
windows_version win7

wine_run "$T/pkg/Application/DuovaultSetup.exe" &
probe wait-class-window QWidget Duovault
running='setup: “Duovault” or another copy of setup is running; nothing was changed. Close it and try again.'
code=0; wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || code=$?
expect_eq "$code" 3 "a silent install ends at once (exit code 3)"
expect_eq "$(tr -d '\r' <"$T/stderr")" "$running" "the error stream says why"
for argument in "" delpkg; do
    code=0; wine_run "$T/pkg/setup.exe" $argument 2>"$T/stderr" || code=$?
    expect_eq "$code" 3 "the wizard ${argument:+($argument) }does not open"
    expect_eq "$(tr -d '\r' <"$T/stderr")" "$running" "the error stream says why"
done
probe close-class-window QWidget Duovault
wine_wait
[ ! -e "$DRIVE_C/Program Files/Duovault" ] || fail "setup installed while the main program ran"
expect_eq "$(probe reg-values HKLM "$UNINSTALL_KEY")" "no key" "no uninstall entry"
expect_eq "$(standin_calls)" "DuovaultSetup started
DuovaultSetup closed" "only the main program ran"

: >"$CALLS"
write_setup_ini '[Customized_Setting]' 'LaunchAPInSilentMode=1'
code=0; wine_run "$T/pkg/setup.exe" s || code=$?
expect_eq "$code" 0 "the silent install with launch ends with exit code 0"
probe wait-class-window QWidget Duovault close-class-window QWidget Duovault
wine_wait
expect_eq "$(standin_calls)" "DmonSetup run -i
DuovaultSetup started
DuovaultSetup closed" "the silent install starts the installed main program"
