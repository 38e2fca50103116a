#!/usr/bin/env bash
# A damaged record never leaves the product stuck. A record cut at a line boundary, cut in a line,
# saved again as UTF-16 or emptied fails its check: the uninstall refuses with exit code 2, says
# why, and deletes nothing; a reinstall takes over the install and writes an intact record; the
# last uninstall leaves the prefix as it was before the first install.
source "$(dirname "$0")/lib.sh"
begin_test damaged_record
windows_version win7
write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
folder="$DRIVE_C/Program Files/Duovault"
record="$folder/Uninstall/Install.log"
uninstall() {  # closing main text, exit code
    wizard_run_through "$folder/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" "$@"
}
before=$(prefix_state)
silent_setup
expect_eq "$CODE" 0 "the install"
intact=$T/intact.log
cp "$record" "$intact"
lines=$(wc -l <"$intact")

while IFS='|' read -r damage command; do
    eval "$command"
    damaged=$(prefix_state)
    uninstall "The removal failed." 2
    expect_eq "$STDERR" 'setup: “C:\Program Files\Duovault\Uninstall\Install.log”, the record of the installation, is damaged; nothing was removed. Install again, then remove.' \
        "a record $damage: the error stream says why"
    expect_eq "$(prefix_state)" "$damaged" "a record $damage: nothing was deleted"
    silent_setup
    expect_eq "$CODE" 0 "a record $damage: the reinstall $STDERR"
    tail -n 1 "$record" | grep -q $'^check\t' || fail "the reinstall wrote no record with its check"
done < <(cases <<CASES
cut at a line boundary|head -n $((lines - 1)) "\$intact" >"\$record"
cut to its header|head -n 1 "\$intact" >"\$record"
cut in a line|head -c $(($(stat -c %s "$intact") / 2)) "\$intact" >"\$record"
saved as UTF-16|{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "\$intact"; } >"\$record"
emptied|: >"\$record"
CASES
)

uninstall "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$before" "the last uninstall leaves the prefix as it was"
