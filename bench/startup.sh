#!/usr/bin/env bash
# Builds the tree (optimised, in build/) and runs the start-up benchmark:
# DuovaultSetup on the two-controllers rig beside a bare frameless Qt window
# of the same size, on a private Xvfb, with an empty event log and with logs
# of 10 000 and 30 000 lines; it prints the time to the mapped window and the
# peak memory, and their ratios.
#   bash bench/startup.sh [--rounds N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps
build_tree "$root/build"
exec "$root/build/bench/duovault-startbench" "$@"
