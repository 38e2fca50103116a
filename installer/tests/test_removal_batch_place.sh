#!/usr/bin/env bash
# What the uninstaller leaves to run with its rights lies where only administrators may write. With
# DeleteAPFolder=1 the removal batch file is a new file in the Program Files folder that holds the
# install folder, never in the user's temporary folder (a folder planted at the old name there
# changes nothing), and the RunOnce value names that file, word for word, or is not written when
# its command would be longer than Windows runs. Something planted at the batch file's name (a
# file, a folder, a link to a batch file of the user's, a link to nowhere) is neither run nor written
# through: the batch file takes the next name, removes everything of ours, and what was planted
# stays as it was. A RunOnce value of the same name that is not ours, however like ours it looks, is
# left alone by the install and the uninstall.
source "$(dirname "$0")/lib.sh"
begin_test removal_batch_place
windows_version win7
programs="$DRIVE_C/Program Files"
temp="$DRIVE_C/users/$WINE_USER/Temp"
runonce='SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce'
planted_name="$programs/RkUninst.bat"
# Runs a batch file of the user's, were anything to run it.
mkdir -p "$temp/RkUninst.bat"
echo "theirs" >"$temp/RkUninst.bat/kept.txt"
printf '@echo off\r\necho ran >"C:\\users\\%s\\Temp\\users-batch-ran.txt"\r\n' "$WINE_USER" >"$temp/users.bat"
users_batch=$(md5sum <"$temp/users.bat")

# Installs under the name and uninstalls up to the wizard's last page; checks there, then Finish.
uninstall_to_last_page() {  # APPFolderName, checks (a function run on the last page)
    local name=$1 setup_pid code=0
    write_setup_ini '[Customized_Setting]' "APPFolderName=$name" "AppName=$name" 'DeleteAPFolder=1'
    silent_setup
    expect_eq "$CODE" 0 "the install of $name $STDERR"
    wine_run "$programs/$name/Uninstall/setup.exe" delpkg 2>"$T/stderr" &
    setup_pid=$!
    probe window "$name - Uninstallation Wizard" click 1000 wait-visible 1 1 \
        expect-text 1001 "The wizard has completed the removal successfully."
    "$2" "$name"
    probe window "$name - Uninstallation Wizard" click 1 wait-gone
    wait "$setup_pid" || code=$?
    wine_wait
    expect_eq "$code" 0 "the uninstall of $name ends with exit code 0 $(cat "$T/stderr")"
}

runonce_values() { probe reg-values HKLM "$runonce" | tr -d '\r' | grep -vx 'no key' || true; }

# The command of a RunOnce value of ours.
removal_command() {  # batch file name, APPFolderName
    echo "\"C:\\windows\\system32\\cmd.exe\" /d /s /c \"\"C:\\Program Files\\$1\" \"C:\\Program Files\\$2\" \"$2\" \"C:\\windows\\system32\"\""
}

expect_batch_beside_install_folder() {  # APPFolderName
    [ -f "$programs/$batch_name" ] && [ ! -L "$programs/$batch_name" ] ||
        fail "no batch file of its own at C:\\Program Files\\$batch_name"
    expect_eq "$(ls "$programs/$1")" "Uninstall" "the install folder holds nothing but the uninstaller"
    expect_eq "$(ls -A "$temp" | LC_ALL=C sort)" "RkUninst.bat
users.bat" "nothing was written into the user's temporary folder"
    expect_eq "$(runonce_values)" "${expected_value:+$1=REG_SZ:$expected_value}" "the RunOnce value: $value_is"
}

# The place, and the RunOnce value: for a name of every day, and for one whose command would be cut.
long=$(printf 'Acme RAID Manager %.0s' 1 2 3 4)Edition
before=$(prefix_state)
while IFS='|' read -r what name <&3; do
    batch_name=RkUninst.bat
    expected_value=$(removal_command "$batch_name" "$name")
    value_is="it names that batch file"
    [ "${#expected_value}" -le 260 ] || { expected_value= value_is="none, its command would be longer than Windows runs"; }
    uninstall_to_last_page "$name" expect_batch_beside_install_folder
    expect_eq "$(prefix_state)" "$before" "$what: once the uninstaller has ended, the prefix is as it was"
done 3< <(cases <<CASES
a name of every day|Acme RAID
a name too long for the RunOnce value|$long
CASES
)
expect_eq "$(cat "$temp/RkUninst.bat/kept.txt")" "theirs" "the folder at the old name is as it was"

# Planted at the batch file's name before the install.
while IFS='|' read -r what plant <&3; do
    eval "$plant"
    planted=$(ls -ld --time-style=+ "$planted_name" | cut -d' ' -f1,6-)
    planted_state=$(prefix_state)
    batch_name=RkUninst1.bat
    expected_value=$(removal_command "$batch_name" "Acme RAID") value_is="it names that batch file"
    uninstall_to_last_page "Acme RAID" expect_batch_beside_install_folder
    expect_eq "$(prefix_state)" "$planted_state" "$what: everything of ours is gone, what was planted stays"
    expect_eq "$(ls -ld --time-style=+ "$planted_name" | cut -d' ' -f1,6-)" "$planted" "$what: as it was"
    [ ! -e "$temp/users-batch-ran.txt" ] || fail "$what: the user's batch file was run"
    expect_eq "$(md5sum <"$temp/users.bat")" "$users_batch" "$what: the user's batch file is unchanged"
    [ ! -e "$temp/nowhere.bat" ] || fail "$what: a file was made through the link"
    rm -rf "$planted_name"
done 3< <(cases <<'CASES'
a file|echo "theirs" >"$planted_name"
a folder|mkdir "$planted_name" && echo "theirs" >"$planted_name/kept.txt"
a link to the user's batch file|ln -s "$temp/users.bat" "$planted_name"
a link to nowhere|ln -s "$temp/nowhere.bat" "$planted_name"
CASES
)

# RunOnce values of the same name that are not ours: the earlier form in the user's temporary
# folder, a batch file of ours by its name but elsewhere, ours for another install folder.
while IFS='|' read -r what value <&3; do
    probe reg-set HKLM "$runonce" "Acme RAID" "$value"
    theirs=$(prefix_state)
    batch_name=RkUninst.bat
    expected_value=$value value_is="theirs, as it was"
    uninstall_to_last_page "Acme RAID" expect_batch_beside_install_folder
    expect_eq "$(prefix_state)" "$theirs" "$what: left alone, and everything of ours is gone"
    "$WINE64" reg delete "HKLM\\$runonce" /v "Acme RAID" /f >/dev/null
done 3< <(cases <<CASES
in the temporary folder|"C:\\windows\\system32\\cmd.exe" /d /s /c ""C:\\users\\$WINE_USER\\Temp\\RkUninst.bat" "C:\\Program Files\\Acme RAID" "Acme RAID""
ours by name, elsewhere|$(removal_command '..\\users\\'"$WINE_USER"'\\Temp\\RkUninst.bat' "Acme RAID")
for another folder|$(removal_command RkUninst.bat "Acme RAID (old)")
CASES
)
expect_eq "$(prefix_state)" "$before" "the prefix is as it was"
