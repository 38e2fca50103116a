#!/usr/bin/env bash
# Installs what the build needs, builds everything, makes a demo rig of the
# emulated controller (unless one exists) and runs DuovaultSetup on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps
build_tree "$root/build"
rig=${DUOVAULT_RIG:-$root/build/demo-rig}
[ -d "$rig" ] || "$root/build/emulator/duovault-rig" create "$rig" plain-beside
echo "Demo rig: $rig   (change it with: $root/build/emulator/duovault-rig ... $rig ...)"
"$root/build/emulator/duovault-rig" show "$rig"
if [ -x "$root/build/shell/DuovaultSetup" ]; then
    DUOVAULT_RIG=$rig exec "$root/build/shell/DuovaultSetup" "$@"
fi
# Until the main window exists: the skin and widgets, rendered to pictures.
"$root/build/shell/duovault-skin-preview" "$root/build/preview"
echo "The skin and widgets are drawn in $root/build/preview/*.png"
