#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps
build_tree "$root/build"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
