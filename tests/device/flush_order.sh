#!/usr/bin/env bash
# Runs scans of the Linux backend's safety tests under strace and reads the
# system calls themselves: every disk written is flushed (fdatasync on one
# of its descriptors) after its last write and before the sector journal is
# removed. Skips (77) where strace cannot trace.
#   flush_order.sh LINUX_SAFETY_TEST_BINARY
set -euo pipefail
binary=$1
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# LeakSanitizer cannot run under ptrace: the sanitizer builds trace without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
if ! strace -f -y -qq -e trace=pwrite64,pwritev,write,fdatasync,fsync,unlink,unlinkat -o "$log" \
    "$binary" --gtest_filter='LinuxSafety.WakesOnly*:LinuxSafety.DisksThatHold*' >/dev/null 2>&1; then
    grep -q . "$log" || { echo "strace cannot trace here"; exit 77; }
    echo "the tests failed under strace"
    exit 1
fi
awk '
    # A descriptor shown by -y as NUMBER</path/dev/sdX>: the disk it is open on.
    function disk(line) {
        if (match(line, /<[^>]*\/dev\/sd[a-z]+>/))
            return substr(line, RSTART + 1, RLENGTH - 2)
        return ""
    }
    /pwrite(64|v)?\(|[^a-z]write\(/ && / = [0-9]+$/ {
        d = disk($0)
        if (d != "") { written[d] = NR; writes++ }
        next
    }
    /f(data)?sync\(/ && / = 0$/ {
        d = disk($0)
        if (d != "") flushed[d] = NR
        next
    }
    /unlink(at)?\(.*RKSectors\.journal"/ && / = 0$/ {
        journals++
        for (d in written)
            if (!(d in flushed) || flushed[d] < written[d]) {
                printf "%s was written (line %d) and not flushed before the journal went (line %d)\n", d, written[d], NR
                bad++
            }
        delete written
    }
    END {
        if (writes == 0 || journals == 0) { print "no disk was written, or no journal removed: nothing was checked"; exit 1 }
        if (bad) exit 1
        printf "%d disk writes, %d journal removals: every written disk was flushed first\n", writes, journals
    }
' "$log"
