#!/usr/bin/env bash
# The deliverable: setup.exe and what ships beside it are 32-bit Windows programs of the GUI
# subsystem, stripped of debug sections; the language DLLs are resource-only DLLs without an
# entry point; setup.exe imports only DLLs that every Windows carries.
set -euo pipefail
package=$1
objdump=i686-w64-mingw32-objdump
failures=0
check() {  # file, expected subsystem line, "exe" or "dll"
    local file=$package/$1 header
    header=$("$objdump" -f -p "$file")
    grep -q "file format pei-i386" <<<"$header" || { echo "FAIL: $1 is not a 32-bit PE file"; failures=$((failures + 1)); return; }
    grep -Eq "^Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)" <<<"$header" \
        || { echo "FAIL: $1 is not of the Windows GUI subsystem"; failures=$((failures + 1)); return; }
    if [ "$2" = dll ]; then
        grep -q "DLL" <<<"$(grep '^Characteristics' -A12 <<<"$header")" || { echo "FAIL: $1 is not a DLL"; failures=$((failures + 1)); return; }
    fi
    if grep -Eq '^ *[0-9]+ \.debug' <<<"$("$objdump" -h "$file")"; then
        echo "FAIL: $1 carries debug sections"; failures=$((failures + 1)); return
    fi
    echo "ok: $1"
}
check setup.exe exe
for dll in $("$objdump" -p "$package/setup.exe" | awk '/DLL Name:/ {print toupper($3)}'); do
    case $dll in
        KERNEL32.DLL|USER32.DLL|GDI32.DLL|ADVAPI32.DLL|SHELL32.DLL|OLE32.DLL|COMCTL32.DLL|MSVCRT.DLL) ;;
        *) echo "FAIL: setup.exe imports $dll, which is not a system DLL"; failures=$((failures + 1)) ;;
    esac
done
for language in ENU CHT CHS JPN KOR FRA DEU; do
    check setup$language.dll dll
    # Nothing of it runs when it is loaded: no entry point.
    if ! grep -Eq '^AddressOfEntryPoint[[:space:]]+0+$' <<<"$("$objdump" -p "$package/setup$language.dll")"; then
        echo "FAIL: setup$language.dll has an entry point"; failures=$((failures + 1))
    fi
done
check Application/DuovaultSetup.exe exe
check Application/DuovaultRuntime.dll dll
check Application/DmonSetup.exe exe
[ -f "$package/setup.ini" ] || { echo "FAIL: setup.ini is missing"; failures=$((failures + 1)); }
exit $((failures > 0))
