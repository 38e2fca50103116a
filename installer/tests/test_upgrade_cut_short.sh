#!/usr/bin/env bash
# An install of version 2 over version 1, killed while it copies the main program (after it has
# written its record): until its copy is done the record lists version 1's files beside version 2's,
# so an uninstall then removes everything of ours (the half-written copy too) and says it did, and an
# install of either version goes ahead over what the killed one left. Each ends, after an
# uninstall, with the prefix as it was before the first install.
source "$(dirname "$0")/lib.sh"
begin_test upgrade_cut_short
windows_version winxp64
folder="$DRIVE_C/Program Files/Duovault"
# Version 2: another main program (larger: its copy takes many reads) and another version number.
cp -a "$T/pkg" "$T/pkg2"
truncate -s 4M "$T/pkg2/Application/DuovaultSetup.exe"
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1' '[Startup]' 'Version=1.00.00'
printf '%s\r\n' '[Customized_Setting]' 'DeleteAPFolder=1' '[Startup]' 'Version=2.00.00' >"$T/pkg2/setup.ini"
before=$(prefix_state)

install() {  # package folder, what
    local code=0
    wine_run "$1/setup.exe" s 2>"$T/stderr" || code=$?
    wine_wait
    expect_eq "$code" 0 "$2 ends with exit code 0 $(tr -d '\r' <"$T/stderr")"
}
# Version 2's install, killed at its third read of its main program: the first reads it whole for
# its fingerprint, the next ones copy it.
killed_upgrade() {
    local code=0
    (strace -f -qq -o /dev/null -P "$T/pkg2/Application/DuovaultSetup.exe" -e trace=read \
        -e inject=read:signal=SIGKILL:when=3 "$WINE64" "$T/pkg2/setup.exe" s || exit $?) 2>"$T/strace.err" || code=$?
    wine_wait
    # (What strace said is shown only when it did not kill: it names Wine, as a run Wine ended does.)
    [ "$code" -eq 137 ] || fail "version 2's install was not killed (exit code $code): $(cat "$T/strace.err")"
    cmp -s "$folder/DuovaultSetup.exe" "$T/pkg/Application/DuovaultSetup.exe" ||
        fail "version 1's main program is not in place"
    ls "$folder" | grep -qE '^dv[0-9a-fA-F]{1,4}\.tmp$' || fail "no half-written copy of version 2's main program"
    grep -q 'Version=2' "$folder/Uninstall/setup.ini" && fail "the copy got further than the main program"
    grep -q "$(stat -c %s "$T/pkg2/Application/DuovaultSetup.exe")" "$folder/Uninstall/Install.log" ||
        fail "the record does not list version 2's main program"
}
uninstall() {
    uninstall_as_users_do Duovault Duovault "The wizard has completed the removal successfully." 0
    expect_eq "$(prefix_state)" "$before" "$1: the uninstall leaves the prefix as it was"
}

uninstall_after_it() {
    install "$T/pkg" "version 1's install"
    killed_upgrade
    uninstall "after the killed upgrade"
}

version_2_after_it() {
    install "$T/pkg" "version 1's install"
    killed_upgrade
    install "$T/pkg2" "version 2's install after the killed one"
    cmp -s "$folder/DuovaultSetup.exe" "$T/pkg2/Application/DuovaultSetup.exe" || fail "version 2's main program is not in place"
    expect_eq "$(find "$folder" -iname 'dv*.tmp')" "" "the half-written copy is gone"
    install "$T/pkg" "version 1's install over version 2"
    uninstall "after version 2's install and version 1's"
}

version_1_after_it() {
    install "$T/pkg" "version 1's install"
    killed_upgrade
    install "$T/pkg" "version 1's install after the killed upgrade"
    expect_eq "$(find "$folder" -iname 'dv*.tmp')" "" "the half-written copy is gone"
    uninstall "after version 1's install"
}

run_cases <<'CASES'
an uninstall after it|uninstall_after_it
version 2's install after it|version_2_after_it
version 1's install after it|version_1_after_it
CASES
