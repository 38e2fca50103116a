# What the installer's Wine tests know of the processes of a Wine prefix, and how they end them.
# Sourced by lib.sh and run_scenario.sh.

# The names of Wine's loader. A Windows program runs in the loader's process, which takes on the
# program's command line as it starts it: a process of a prefix whose command line still begins with
# the loader has not got to its program yet.
WINE_LOADERS=" wine64 wine wine64-preloader wine-preloader "

# How long a program may stay in Wine's start-up before it counts as stuck there for good: a few
# seconds on a loaded machine, and for ever when its server ended while it started (it then waits
# on a pipe that nobody writes).
WINE_START_BOUND=60

# The processes started with a prefix (by default the test's): "pid executable" lines, the
# executable's file name. A process that has ended (a zombie too) is not listed.
prefix_processes() {  # [prefix]
    local prefix=${1:-$WINEPREFIX} environ pid exe
    for environ in $(grep -lsxzF "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        echo "$pid ${exe##*/}"
    done
}

# A process's command line, its arguments separated by spaces.
command_line() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | sed 's/ *$//'; }

# How many seconds ago a process started.
process_age() {  # pid
    local stat start uptime
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }                           # the fields after the executable's name
    start=$(cut -d' ' -f20 <<<"$stat")          # field 22: the start, in clock ticks since boot
    uptime=$(cut -d' ' -f1 /proc/uptime)
    echo $((${uptime%.*} - start / $(getconf CLK_TCK)))
}

# Whether a Wine process is stuck in Wine's start-up: still in the loader after WINE_START_BOUND
# seconds.
wine_stuck_starting() {  # pid
    local first age
    IFS= read -r -d '' first <"/proc/$1/cmdline" 2>/dev/null || return 1
    [[ $WINE_LOADERS == *" ${first##*/} "* ]] || return 1
    age=$(process_age "$1") || return 1
    [ "$age" -ge "$WINE_START_BOUND" ]
}

# Ends the processes of a prefix by SIGKILL until none is left (within about 10 s): Wine's own (its
# server, and every program with its loader, also one the server never knew because it was still
# starting as the server ended), or with "all" every process started with the prefix's environment
# (the test's X server too). Says on its error stream which ones it ended, each with its command
# line, after the words given; fails when one is left.
end_prefix_processes() {  # prefix, "wine" or "all", words
    local prefix=$1 which=$2 pid exe said=
    local -a pids
    for _ in $(seq 100); do
        pids=()
        while read -r pid exe; do
            [ "$which" = all ] || [[ $WINE_LOADERS == *" $exe "* || $exe == wineserver* ]] || continue
            [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
            pids+=("$pid")
            [ -z "${3:-}" ] || [[ $said == *" $pid "* ]] || {
                echo "$3: $pid $(command_line "$pid")" >&2
                said+=" $pid "
            }
        done < <(prefix_processes "$prefix")
        [ ${#pids[@]} -eq 0 ] && return 0
        kill -KILL "${pids[@]}" 2>/dev/null || true
        sleep 0.1
    done
    echo "processes of $prefix outlive SIGKILL: $(prefix_processes "$prefix" | xargs)" >&2
    return 1
}

# Closes every descriptor above the standard three that the shell was given, so that no program it
# starts holds one of its caller's (ctest gives its log file, and its output pipe waits for every
# holder to let go). The descriptor bash reads its script from stays.
close_inherited_descriptors() {
    local fd script
    script=$(readlink -f "$0")
    for fd in /proc/$$/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] || continue
        [ "$(readlink "/proc/$$/fd/$fd" 2>/dev/null)" != "$script" ] || continue
        eval "exec $fd>&-" 2>/dev/null || true
    done
}
