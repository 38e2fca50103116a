#!/usr/bin/env bash
# Builds the tree (optimised, in build/) and runs the benchmark of the
# controller service: drive I/O of a scan, an idle monitor cycle and a command
# against their floors, system calls of an idle cycle on the Linux backend
# (with strace), instructions of an idle cycle (with callgrind), and the
# scans and wake-ups of an hour, quiet and with a controller that keeps failing.
#   bash bench/run.sh [--io | --instructions | --rescans]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
install_deps
build_tree "$root/build"
exec "$root/build/bench/duovault-bench" "$@"
