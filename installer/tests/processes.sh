# What the installer's Wine tests know of the processes of a Wine prefix, and how they end them.
# Sourced by lib.sh and run_scenario.sh. A dozen tests at once look at their processes several times a
# second, and starting a program costs far more than a look at /proc: a look here starts at most a
# few programs however many processes there are, and a wait starts none.

# The names of Wine's loader. A Windows program runs in the loader's process, which takes on the
# program's command line as it starts it: a process of a prefix whose command line still begins with
# the loader has not got to its program yet.
WINE_LOADERS=" wine64 wine wine64-preloader wine-preloader "

# How long a program may stay in Wine's start-up before it counts as stuck there for good: a fraction
# of a second on a quiet machine, a few seconds on a loaded one, and for ever when its server ended
# while it started (it then waits on a pipe that nobody writes, and runs no more). One that a shell
# has watched counts as stuck only once it has also not run at all for WINE_IDLE_BOUND seconds: a
# start-up that a busy machine only slows down still runs now and then.
: "${WINE_START_BOUND:=60}" "${WINE_IDLE_BOUND:=20}"

CLOCK_TICKS=$(getconf CLK_TCK)

# Waits the seconds given (fractions too) without starting a program: a read with a time limit on a
# pipe of the shell's own that nobody writes.
nap() {  # seconds
    [ -n "${NAP_FD:-}" ] && [ "${NAP_SHELL:-}" = "$BASHPID" ] || { exec {NAP_FD}<> <(:); NAP_SHELL=$BASHPID; }
    read -r -t "$1" -u "$NAP_FD" || true
}

# The processes started with a prefix (by default the test's): "pid executable" lines, the
# executable's file name. A process that has ended (a zombie too) is not listed.
prefix_processes() {  # [prefix]
    local prefix=${1:-$WINEPREFIX} environs dir exe
    # (grep fails when a process ended as it looked.)
    environs=$(grep -lsxzF "WINEPREFIX=$prefix" /proc/[0-9]*/environ || true)
    [ -n "$environs" ] || return 0
    # One look for every executable: find prints what a link names without following it.
    # shellcheck disable=SC2086 # the paths of /proc hold no spaces
    while read -r dir exe; do
        echo "${dir#/proc/} ${exe##*/}"
    done < <(find ${environs//environ/exe} -maxdepth 0 -printf '%h %l\n' 2>/dev/null)
}

# A process's command line, its arguments separated by spaces.
command_line() { { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null | sed 's/ *$//'; }

# A process's first argument: the program it runs (a Windows program's Windows path, once started).
first_argument() {  # pid; sets FIRST_ARGUMENT, fails when the process has gone
    FIRST_ARGUMENT=
    { IFS= read -r -d '' FIRST_ARGUMENT <"/proc/$1/cmdline"; } 2>/dev/null || [ -n "$FIRST_ARGUMENT" ]
}

# How long ago a process started, and how much it has run: sets PROCESS_AGE (seconds), PROCESS_START
# and PROCESS_CPU (clock ticks, in user and kernel mode); fails when the process has gone.
process_times() {  # pid
    local stat uptime
    local -a field
    { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r -a field <<<"${stat##*) }"  # the fields after the executable's name: the third on
    read -r uptime _ </proc/uptime
    PROCESS_CPU=$((field[11] + field[12]))             # the 14th and 15th
    PROCESS_START=${field[19]}                          # the 22nd, in clock ticks since the boot
    PROCESS_AGE=$((${uptime%.*} - PROCESS_START / CLOCK_TICKS))
}

# Whether a Wine process is stuck in Wine's start-up: still in the loader after WINE_START_BOUND
# seconds, and not run at all since this shell's first look at it (or for WINE_IDLE_BOUND seconds
# since it last did). With "at-a-glance", for a single look at the end of a test, its age alone tells.
declare -A RAN_LAST=()  # per process (pid and start): its run time, and when a look found it changed
wine_stuck_starting() {  # pid, "at-a-glance"
    local key last
    first_argument "$1" || return 1
    [[ $WINE_LOADERS == *" ${FIRST_ARGUMENT##*/} "* ]] || return 1
    process_times "$1" || return 1
    [ "$PROCESS_AGE" -ge "$WINE_START_BOUND" ] || return 1
    [ "${2:-}" != at-a-glance ] || return 0
    key="$1 $PROCESS_START"
    last=${RAN_LAST[$key]:-}
    if [ "${last% *}" != "$PROCESS_CPU" ]; then
        RAN_LAST[$key]="$PROCESS_CPU $SECONDS"
        return 1
    fi
    [ $((SECONDS - ${last#* })) -ge "$WINE_IDLE_BOUND" ]
}

# Ends the processes of a prefix by SIGKILL until none is left: Wine's own (its server, and every
# program with its loader, also one the server never knew because it was still starting as the
# server ended), or with "all" every process started with the prefix's environment (the test's X
# server too). Says on its error stream which ones it ended, each with its command line, after the
# words given; fails when one outlives SIGKILL for a minute (one stuck in the kernel).
end_prefix_processes() {  # prefix, "wine" or "all", words
    local prefix=$1 which=$2 pid exe said= start=$SECONDS
    local -a pids
    while :; do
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
        [ $((SECONDS - start)) -lt 60 ] || break
        kill -KILL "${pids[@]}" 2>/dev/null || true
        nap 0.1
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
