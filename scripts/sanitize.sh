#!/usr/bin/env bash
# Builds the whole tree with sanitizers and runs the whole test suite in it.
#   bash scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer
#                                      (undefined behaviour is fatal), in build-asan/
#   bash scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/
# A second argument "debug" builds unoptimised (-O0) instead, in build-asan-debug/ or build-tsan-debug/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
    address) sanitizers=address,undefined build="$root/build-asan" ;;
    thread) sanitizers=thread build="$root/build-tsan" ;;
    *) echo "usage: $0 address|thread [debug]" >&2; exit 2 ;;
esac
type=()
case "${2:-}" in
    "") ;;
    debug) type=(-DCMAKE_BUILD_TYPE=Debug) build="$build-debug" ;;
    *) echo "usage: $0 address|thread [debug]" >&2; exit 2 ;;
esac
source "$root/scripts/deps.sh"
install_deps
build_tree "$build" -DDUOVAULT_SANITIZE="$sanitizers" "${type[@]}"
cd "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp}"
ctest --output-on-failure -j"$(nproc)" --timeout 600
