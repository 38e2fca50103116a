#!/usr/bin/env bash
# Look-alike characters never name another path or command. Folder names with fullwidth quotes,
# ampersands, colon and backslash, or a fullwidth letter in another product's name, are refused
# before the first write (exit code 2, the reason on the error stream and in the wizard): this
# Windows' ANSI code page, in which a shortcut keeps its target, would write them as those other
# characters. The other product's files and a file outside every folder of ours are untouched, and
# an install with a plain name and its uninstall leave the prefix as it was.
source "$(dirname "$0")/lib.sh"
begin_test look_alike_names
windows_version win7
echo "victim" >"$DRIVE_C/victim4.txt"
other="$DRIVE_C/Program Files/OtherProduct"
mkdir -p "$other/Uninstall"
echo "theirs" >"$other/OtherProduct.exe"
for name in setup.exe setup.ini setupENU.dll; do echo "theirs" >"$other/Uninstall/$name"; done
before=$(prefix_state)

said='cannot be used: this Windows cannot keep the name unchanged in a shortcut.'
for name in 'x＂ ＆ del C：＼victim4.txt ＆ ＂x' 'OtherProducｔ'; do
    write_setup_ini_utf16 '[Customized_Setting]' "APPFolderName=$name" 'DeleteAPFolder=1'
    silent_setup
    expect_eq "$CODE" 2 "refused: $name"
    expect_eq "$STDERR" "setup: “$name” $said" "the error stream says why"
done
expect_eq "$(prefix_state)" "$before" "nothing was written"
wizard_run_through "$T/pkg/setup.exe" "" "Duovault - Installation Wizard" "The installation failed." 2 \
    expect-text 1002 $'“OtherProducｔ” '"$said"$'\r\nClick “Finish” to exit the wizard.'
expect_eq "$STDERR" "setup: “OtherProducｔ” $said" "the wizard says it on the error stream too"
expect_eq "$(prefix_state)" "$before" "the wizard wrote nothing"

# An uninstaller run with such a setup.ini finds no record of ours there and deletes nothing.
cp "$T"/pkg/setup* "$other/Uninstall/"
before=$(prefix_state)
wizard_run_through "$other/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" "The removal failed." 2
expect_eq "$(prefix_state)" "$before" "an uninstall with a look-alike name deletes nothing"

# The way back: a plain name installs and uninstalls, and nothing of it stays.
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
silent_setup
expect_eq "$CODE" 0 "an install with a plain name"
wizard_run_through "$DRIVE_C/Program Files/Duovault/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$before" "its uninstall leaves the prefix as it was"
expect_eq "$(cat "$DRIVE_C/victim4.txt")" "victim" "the file outside our folders is untouched"
