#!/usr/bin/env bash
# RK.cfg goes with an uninstall only when the install found none. Installed into another product's
# folder that holds its own RK.cfg (and installed again over that), the uninstall leaves that file
# as it was, with the other product's files; in a folder of our own, the main program's RK.cfg goes
# with the rest. Each round trip leaves the prefix as it was.
source "$(dirname "$0")/lib.sh"
begin_test foreign_rk_cfg
windows_version win7
other="$DRIVE_C/Program Files/OtherProduct"
mkdir -p "$other"
echo "theirs" >"$other/OtherProduct.exe"
echo "CurrentDate=theirs" >"$other/RK.cfg"
before=$(prefix_state)

write_setup_ini '[Customized_Setting]' 'APPFolderName=OtherProduct' 'DeleteAPFolder=1'
for round in install reinstall; do
    silent_setup
    expect_eq "$CODE" 0 "the $round into the other product's folder $STDERR"
done
wizard_run_through "$other/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(files_below "$other")" "OtherProduct.exe
RK.cfg" "the other product's files stay"
expect_eq "$(prefix_state)" "$before" "its RK.cfg is as it was, and nothing of ours stays"

write_setup_ini '[Customized_Setting]' 'DeleteAPFolder=1'
silent_setup
expect_eq "$CODE" 0 "an install into a folder of our own"
echo "CurrentDate=" >"$DRIVE_C/Program Files/Duovault/RK.cfg"
wizard_run_through "$DRIVE_C/Program Files/Duovault/Uninstall/setup.exe" delpkg "Duovault - Uninstallation Wizard" \
    "The wizard has completed the removal successfully." 0
expect_eq "$(prefix_state)" "$before" "the main program's RK.cfg went with the rest"
