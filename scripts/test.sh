#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test suite: the main
# program's tree, then the installer's (built apart, its tests under wine64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps "${installer_packages[@]}"
build_tree "$root/build"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
build_installer "$root/build-installer"
cd "$root/build-installer"
ctest --output-on-failure -j"$(nproc)" --timeout 600
