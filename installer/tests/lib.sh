# Shared by the installer's Wine tests. Each test runs in a copy of one prepared Wine prefix with
# its own HOME, under its own Xvfb display, with a Wine server of its own that stays until the test
# ends, and waits for the prefix's programs to end before it checks.
# Environment (set by ctest): DUOVAULT_WIN64 (the x86_64 build), DUOVAULT_WINE_TEST_ROOT.
set -eEuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
close_inherited_descriptors
# A command whose failure ends the test says so, with its exit code, on the test's own error stream:
# a Wine program can exit 1 without a word. (In a subshell, whose failure is its caller's to judge,
# it says nothing.)
exec {TEST_STDERR}>&2
trap '_code=$?; [ "$BASH_SUBSHELL" -ne 0 ] ||
    report_failure "exit code $_code from \"$BASH_COMMAND\" (${BASH_SOURCE[0]##*/} line $LINENO)" >&"$TEST_STDERR"' ERR

# The clocks of a test catch a hang, never a slow machine: each is many times what its wait takes on
# a quiet machine, so that one four times slower under a full load stays well inside it. A program
# the test holds on purpose has none: it lives until the test lets it go, or ends.
: "${PROGRAM_BOUND:=600}"  # seconds a program the test runs and waits for may run (wine_program)
: "${WAIT_BOUND:=600}"     # seconds any other wait may take (await)

# When a clock ends something, the test has failed, and says so once, naming the clock and what was
# still running. A check that fails after that is not judged: what it found may be the clock's doing.
clock_ended() {  # words
    echo "FAIL: $*" >&"$TEST_STDERR"
    [ -z "${T:-}" ] || echo "$*" >>"$T/clock"
}
report_failure() {  # words
    if [ -n "${T:-}" ] && [ -s "$T/clock" ]; then
        echo "not judged, since a clock ended the test's programs before: $*"
    else
        echo "FAIL: $*"
    fi
}

# Waits until the command given succeeds, looking again after a while that grows from a twentieth of
# a second to half a second. After WAIT_BOUND seconds the clock ends the test, naming what it waited
# for and, from the command's STILL, what was still there. (The command itself may end the test at a
# dead end: a program it waits for has gone, say.)
await() {  # what it waits for (words), command...
    local start=$SECONDS pause=0.05
    STILL=
    until "${@:2}"; do
        if [ $((SECONDS - start)) -ge "$WAIT_BOUND" ]; then
            clock_ended "still waiting after $WAIT_BOUND s for $1${STILL:+; still there: $STILL}"
            exit 1
        fi
        nap "$pause"
        case $pause in 0.05) pause=0.1 ;; 0.1) pause=0.2 ;; *) pause=0.5 ;; esac
    done
}

WINE64=$(command -v wine64 2>/dev/null || echo /usr/lib/wine/wine64)
WINESERVER_BIN=$(command -v wineserver 2>/dev/null || echo /usr/lib/wine/wineserver64)
[ -x "$WINESERVER_BIN" ] || WINESERVER_BIN=/usr/lib/wine/wineserver
TEST_ROOT=${DUOVAULT_WINE_TEST_ROOT:?}
BASE=$TEST_ROOT/base
PACKAGE=${DUOVAULT_WIN64:?}/package
PROBE=$DUOVAULT_WIN64/tests/setup-probe.exe
WINE_USER=$(id -un)

# Wine settings for every program the tests start: no desktop menu entries, no Mono or Gecko
# installers, quiet.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

# The Windows path of a Unix path (Wine maps the Unix root to Z:).
windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

fail() { report_failure "$*"; exit 1; }

# Copies a prepared prefix. Wine's own programs and libraries in system32, nine tenths of a
# prefix's 700 MB, are never written while a test runs (a prefix is updated only by a new Wine, and
# the prepared one is then made anew): they are linked, not copied. Everything else is a copy of the
# test's own.
copy_prefix() {  # from, to
    local libs=drive_c/windows/system32
    mkdir "$2"
    tar -C "$1" --exclude="./$libs" -cf - . | tar -C "$2" -xpf -
    cp -al "$1/$libs" "$2/$libs"
}

# Starts a test: a fresh copy of the prepared prefix and of the package, a HOME of its own,
# an X display of its own, the stand-ins' call log.
begin_test() {
    T=$TEST_ROOT/run/$1${SCENARIO_CASE_ID:+.$SCENARIO_CASE_ID}
    # What an earlier run of the test left of its prefix goes before the prefix does.
    end_prefix_processes "$T/prefix" all "note: left by an earlier run of the test, and ended now" || true
    rm -rf "$T"
    mkdir -p "$T/home"
    copy_prefix "$BASE/prefix" "$T/prefix"
    cp -a "$PACKAGE" "$T/pkg"
    export WINEPREFIX=$T/prefix HOME=$T/home LC_ALL=C.UTF-8 LOCPATH=$BASE/locale
    unset LANG LANGUAGE
    DRIVE_C=$WINEPREFIX/drive_c
    CALLS=$T/calls.log
    : >"$CALLS"
    export DUOVAULT_STANDIN_LOG
    DUOVAULT_STANDIN_LOG=$(windows_path "$CALLS")
    local displayfile=$T/display
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    trap end_test EXIT
    await "Xvfb to start" xvfb_started "$displayfile"
    export DISPLAY=:$(<"$displayfile")
    start_wine_server
}
xvfb_started() {  # its display file
    [ -s "$1" ] && return 0
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
    return 1
}

# A server that Wine starts by itself (Debian's starts with -p0) shuts down as soon as the prefix's
# last program has ended, and kills whatever starts while it does: the program dies with "wine client
# error: ... Connection reset by peer", by SIGQUIT, or with exit code 1 and nothing said. A persistent
# server never shuts down on its own; end_test says if it went.
start_wine_server() {
    local code=0
    timeout "$WAIT_BOUND" "$WINESERVER_BIN" -p || code=$?
    [ "$code" -ne 124 ] || clock_ended "the Wine server had not started after $WAIT_BOUND s"
    [ "$code" -eq 0 ] || fail "the Wine server did not start"
    SERVER_PID=$(wine_servers)
    [ -n "$SERVER_PID" ] || fail "the Wine server did not start"
}

# Ends the test, however it ends: nothing of its prefix (server, programs, X server) lives on.
end_test() {
    local status=$? now
    [ ! -s "$T/clock" ] || status=1
    if [ "$status" -eq 0 ] && [ -n "${SCENARIO_CASE:-}" ] && [ ! -e "$T/case-ran" ]; then
        echo "FAIL: the scenario has no case \"$SCENARIO_CASE\""
        status=1
    fi
    now=$(wine_servers) || true
    # Worth knowing when a test failed: nothing of the test should end its server.
    if [ -n "${SERVER_PID:-}" ] && [ "$now" != "$SERVER_PID" ]; then
        echo "note: the test's Wine server (pid $SERVER_PID) ended during the test; running now: ${now:-none}"
    fi
    [ "$status" -eq 0 ] || note_stuck_starting at-a-glance || true
    # Everything of the prefix ends now (the X server too); the shell's word on each of its own
    # programs as it ends would say nothing more.
    disown -a
    timeout 30 "$WINESERVER_BIN" -k >/dev/null 2>&1 || true
    end_prefix_processes "$WINEPREFIX" wine "note: left of the test's prefix as the test ended, and ended now" || true
    end_prefix_processes "$WINEPREFIX" all || true
    # A passed test's prefix goes; a failed one's stays to be looked at.
    [ "$status" -ne 0 ] || rm -rf "$T"
    exit "$status"
}

# Runs "$WINE64" with the arguments given and ends with its exit code. Wine can leave a program stuck
# in its own start-up for good (see processes.sh): one still there after WINE_START_BOUND seconds is
# ended and noted on the test's error stream as Wine's doing, which run_scenario.sh runs the test once
# more for; it ends with 125. A program still running after PROGRAM_BOUND seconds is ended by that
# clock, and ends with 124; with PROGRAM_BOUND empty (a program the test holds on purpose) it runs
# until the test ends it. (A program the test ends itself, by ending Wine or by a kill, is started
# with "$WINE64" alone.) It runs in a subshell of its own, so that the caller's $! stays the caller's.
wine_program() (
    local pid watcher code=0 verdict=$T/verdict.$BASHPID said=
    : >"$verdict"
    "$WINE64" "$@" &
    pid=$!
    watch_wine_program "$pid" "$verdict" "$PROGRAM_BOUND" >/dev/null 2>&1 &
    watcher=$!
    # (The shell's word on a program ended by a signal would read as Wine's: wine_run judges that.)
    wait "$pid" 2>/dev/null || code=$?
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    read -r said <"$verdict" || true
    case $said in
        starting)
            echo "note: Wine left ${1##*/} stuck in its start-up (in its loader after $WINE_START_BOUND s, and no longer running), and it was ended: $*" >&"$TEST_STDERR"
            code=125 ;;
        running)
            clock_ended "${1##*/} was still running after $PROGRAM_BOUND s, the bound for a program the test waits for, and was ended: $*"
            code=124 ;;
    esac
    return "$code"
)

# Watches a program wine_program started, ending it when it is stuck in Wine's start-up or has run for
# the bound given (none when empty), and writes which to the verdict file. It looks once a second.
watch_wine_program() {  # pid, verdict file, bound in seconds
    while process_times "$1"; do
        if wine_stuck_starting "$1"; then
            echo starting >"$2"
        elif [ -n "$3" ] && [ "$PROCESS_AGE" -ge "$3" ]; then
            echo running >"$2"
        else
            nap 1
            continue
        fi
        kill -KILL "$1"
        return
    done
}

# Runs a program in the test's prefix (as wine_program) and ends with its exit code; what it said, on
# either stream, is passed on once it has ended. A program of this package says why whenever it
# fails: one that ended by a signal, or with exit code 1 having said nothing at all, was ended by Wine
# (see begin_test). That is noted on the test's error stream, and run_scenario.sh runs the test once
# more; any other failure stands, with its words.
wine_run() {
    local code=0 out=$T/out.$BASHPID err=$T/err.$BASHPID
    wine_program "$@" >"$out" 2>"$err" || code=$?
    cat "$out"
    cat "$err" >&2
    if [ "$code" -gt 128 ] || { [ "$code" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; }; then
        echo "note: Wine ended ${1##*/} (exit code $code) before it was done: $*" >&"$TEST_STDERR"
    fi
    return "$code"
}

# Wine's own services, which stay while the server does.
WINE_SERVICES=" services.exe winedevice.exe plugplay.exe svchost.exe rpcss.exe explorer.exe "

# The pids of the test's Wine servers (one, unless something went wrong).
wine_servers() { prefix_processes | awk '$2 ~ /^wineserver/ { print $1 }' | sort -n | xargs; }

# The programs running in the test's prefix other than Wine's services: "pid name" lines.
wine_programs() {
    local pid exe name
    prefix_processes | while read -r pid exe; do
        [[ $WINE_LOADERS == *" $exe "* ]] && first_argument "$pid" || continue
        name=${FIRST_ARGUMENT##*\\}
        name=${name,,}
        [[ $WINE_SERVICES == *" $name "* ]] || echo "$pid $name"
    done
}

# Notes each program of the test's prefix that is stuck in Wine's start-up (see processes.sh), once;
# succeeds when there is one.
STUCK_NOTED=" "
note_stuck_starting() {  # "at-a-glance" (see wine_stuck_starting)
    local pid exe found=1
    while read -r pid exe; do
        wine_stuck_starting "$pid" "${1:-}" || continue
        found=0
        [[ $STUCK_NOTED != *" $pid "* ]] || continue
        STUCK_NOTED+="$pid "
        echo "note: Wine left a program stuck in its start-up: $pid $(command_line "$pid")"
    done < <(prefix_processes)
    return "$found"
}

# Waits until every program the test started in its prefix, and every program those started, has
# ended. One that Wine leaves stuck in its start-up never ends: that is noted as Wine's doing (the
# test then runs once more), and the test ends.
wine_wait() { await "the test's Wine programs to end" wine_programs_ended; }
wine_programs_ended() {
    local pid name
    STILL=$(wine_programs)
    [ -n "$STILL" ] || return 0
    while read -r pid name; do
        if wine_stuck_starting "$pid"; then
            note_stuck_starting >&"$TEST_STDERR"
            exit 1
        fi
    done <<<"$STILL"
    STILL=${STILL//$'\n'/, }
    return 1
}

# The probe ends with 3 on a check that does not hold, having said which. Any other failure is
# Wine's: a program that Wine kills ends with 1, or by a signal while it starts, without a word.
probe() {
    local code=0
    wine_program "$PROBE" "$@" || code=$?
    case $code in
        0 | 3 | 124 | 125) ;;  # wine_program has said why for the last two
        *) echo "note: Wine ended the probe (exit code $code) before it was done: probe $*" >&"$TEST_STDERR" ;;
    esac
    return "$code"
}

# The Windows version Wine reports to setup.exe (winxp64 = 5.2, win7 = 6.1).
windows_version() { probe reg-set HKCU 'Software\Wine\AppDefaults\setup.exe' Version "$1"; }

# Writes setup.ini of the test's package (CR LF lines).
write_setup_ini() { printf '%s\r\n' "$@" >"$T/pkg/setup.ini"; }
# The same in UTF-16 with its byte order mark, the form in which Windows reads names outside the
# ANSI code page from a profile file.
write_setup_ini_utf16() { { printf '\xff\xfe'; printf '%s\r\n' "$@" | iconv -f UTF-8 -t UTF-16LE; } >"$T/pkg/setup.ini"; }

# Runs the package's setup.exe silently: CODE gets its exit code, STDERR what it said on its error
# stream (without CRs), once Wine's processes have ended.
silent_setup() {
    CODE=0
    wine_run "$T/pkg/setup.exe" s 2>"$T/stderr" || CODE=$?
    wine_wait
    STDERR=$(tr -d '\r' <"$T/stderr")
}

# Has the probe hold a file open, as a program using it would, until release_held (the probe's
# "hold-deletable" lets others delete it meanwhile): as long as the test needs, with no clock of its
# own. With "until-wine-ends" the probe holds it until the test ends Wine instead, and is started as a
# program the test ends is.
hold_file() {  # Windows path, probe command (default "hold"), "until-wine-ends"
    local run=(probe)
    [ "${3:-}" != until-wine-ends ] || run=("$WINE64" "$PROBE")
    HOLD_FLAG=$T/release-hold
    rm -f "$HOLD_FLAG" "$T/hold.out"
    PROGRAM_BOUND='' "${run[@]}" "${2:-hold}" "$1" "$(windows_path "$HOLD_FLAG")" >"$T/hold.out" &
    HOLD_PID=$!
    await "the probe to hold $1" probe_holds "$1"
}
probe_holds() {  # Windows path
    local said=
    { read -r said <"$T/hold.out"; } 2>/dev/null || true
    [ "$said" != held ] || return 0
    kill -0 "$HOLD_PID" 2>/dev/null || fail "the probe does not hold $1: $(cat "$T/hold.out")"
    return 1
}
release_held() {
    touch "$HOLD_FLAG"
    wait "$HOLD_PID"
    unset HOLD_PID
    wine_wait
}

# A scenario's cases: a table on standard input, a case a line, its name (plain words) before the
# first "|", given as a here-document ending in CASES ("cases <<CASES", "run_cases <<'CASES'"). ctest
# runs each case as a test of its own, with the scenario's lines outside such tables (CMakeLists.txt):
# the row of the case the test runs is passed on, the others left out. Run by hand, a scenario runs
# every case.
cases() {
    local row
    while IFS= read -r row; do
        [ -z "${SCENARIO_CASE:-}" ] || [ "${row%%|*}" = "$SCENARIO_CASE" ] || continue
        : >"$T/case-ran"
        printf '%s\n' "$row"
    done
}
# Runs the cases of a table whose rows each give a command of the scenario's after the name.
run_cases() {
    local what command
    while IFS='|' read -r what command <&3; do eval "$command"; done 3< <(cases)
}

expect_eq() {  # actual, expected, what
    if [ "$1" != "$2" ]; then
        report_failure "$3"
        [ -s "${T:-}/clock" ] || diff <(printf '%s\n' "$2") <(printf '%s\n' "$1") | sed 's/^/  /' || true
        exit 1
    fi
    echo "ok: $3"
}

# The files below a folder, relative, sorted.
files_below() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

# What the stand-ins recorded, in the order the processes were started.
standin_calls() { LC_ALL=C sort -s -n -k1,1 "$CALLS" | cut -d' ' -f2-; }

UNINSTALL_KEY='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Duovault'
RUN_KEY='SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
COMPAT_KEY='SOFTWARE\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Compatibility Assistant\Persisted'
PROGRAMS='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
PROGRAMS_DIR="ProgramData/Microsoft/Windows/Start Menu/Programs"
DESKTOP="C:\\users\\$WINE_USER\\Desktop"

INSTALLED_FILES_NT6='DmonSetup.exe
DuovaultRuntime.dll
DuovaultSetup.exe
Uninstall/Install.log
Uninstall/setup.exe
Uninstall/setup.ini
Uninstall/setupCHS.dll
Uninstall/setupCHT.dll
Uninstall/setupDEU.dll
Uninstall/setupENU.dll
Uninstall/setupFRA.dll
Uninstall/setupJPN.dll
Uninstall/setupKOR.dll'
INSTALLED_FILES_NT5=$(grep -v '^DmonSetup.exe$' <<<"$INSTALLED_FILES_NT6")

# Ends the session as Windows does when the user shuts down or logs off: every program's windows are
# asked whether it may end (WM_QUERYENDSESSION) and told that it ends (WM_ENDSESSION). (Without
# --shutdown, wineboot would go on as a restart and do what a start does, the RunOnce values among it,
# while the programs of the ending session still run.)
end_session() { wine_run wineboot --end-session --shutdown; }

# The Wine server ends, and every program of the prefix with it (as when the power goes); a new
# persistent one takes its place. A program that was still in Wine's start-up as the server ended is
# unknown to the server and lives on, waiting for it for good (one a batch file had just started, say):
# it goes too, before the next server starts, as every program does when the power goes.
end_wine() {
    "$WINESERVER_BIN" -k
    timeout 60 "$WINESERVER_BIN" -w || echo "note: the Wine server did not end within 60 s of being told to" >&2
    end_prefix_processes "$WINEPREFIX" wine "note: left when the Wine server ended, and ended now" ||
        fail "programs of the prefix outlive the end of Wine"
    start_wine_server
}

# The next start: Wine ends, and wineboot does what Windows does as it starts (deletions left for
# the restart, the RunOnce and Run values).
next_start() {
    end_wine
    wine_run wineboot
    wine_wait
}

# Runs a wizard through: starts setup.exe (for an uninstall with "delpkg"), presses Install or
# Remove, waits for Finish, checks the closing main text (and any further probe checks given),
# presses Finish and checks the exit code once Wine's processes have ended (while the probe holds a
# file, Wine's processes do not end: then once setup.exe has). STDERR gets what setup.exe said on
# its error stream.
wizard_run_through() {  # setup path, argument or "", window title, closing main text, exit code, checks...
    local setup_pid code=0 probed=0
    if [ -n "$2" ]; then wine_run "$1" "$2" 2>"$T/stderr" & else wine_run "$1" 2>"$T/stderr" & fi
    setup_pid=$!
    probe window "$3" click 1000 wait-visible 1 1 expect-text 1001 "$4" "${@:6}" click 1 wait-gone || probed=$?
    if [ "$probed" -ne 0 ]; then
        # One that Wine ended is noted as such by wine_run as it ends.
        kill -0 "$setup_pid" 2>/dev/null && nap 1
        if kill -0 "$setup_pid" 2>/dev/null; then
            echo "note: setup.exe runs on: $1" >&"$TEST_STDERR"
        else
            wait "$setup_pid" || true
        fi
        exit "$probed"
    fi
    wait "$setup_pid" || code=$?
    [ -n "${HOLD_PID:-}" ] || wine_wait
    STDERR=$(tr -d '\r' <"$T/stderr")
    expect_eq "$code" "$5" "$3 ends with exit code $5"
}

# Runs an uninstall the way a user starts one: by the product's Start-menu link "Uninstall", after
# checking that its uninstall entry starts the same.
uninstall_as_users_do() {  # AppName, APPFolderName, closing main text, exit code, checks...
    local link target args
    link=$(probe lnk "$PROGRAMS\\$1\\Uninstall.lnk" | tr -d '\r')
    target=${link#target=}
    target=${target% args=*}
    args=${link##* args=}
    expect_eq "$(probe reg-values HKLM "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$2" | tr -d '\r' |
        grep '^UninstallString=')" "UninstallString=REG_SZ:\"$target\" $args" "the uninstall entry starts what the Start-menu link does"
    wizard_run_through "$target" "$args" "$1 - Uninstallation Wizard" "${@:3}"
}

# What an install or uninstall may change in the prefix, for a before-and-after comparison: the
# files below C:\ outside the Windows folder with their checksums, the uninstall entries with their
# values, and the Run values.
prefix_state() {
    (cd "$DRIVE_C" && find . -path ./windows -prune -o -type d -print | LC_ALL=C sort)
    (cd "$DRIVE_C" && find . -path ./windows -prune -o -type f -print0 | xargs -0 -r md5sum | LC_ALL=C sort -k2)
    local key
    while read -r key; do
        echo "[$key]"
        probe reg-values HKLM "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$key"
    done < <(probe reg-subkeys HKLM 'SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r')
    probe reg-values HKLM "$RUN_KEY"
    probe reg-values HKLM "${RUN_KEY}Once" | grep -vx 'no key' || true
}
