#!/usr/bin/env bash
# For check_clocks.sh, with short WINE_START_BOUND and WINE_IDLE_BOUND, and a stand-in for Wine's
# loader (a process whose first argument is the loader's name): a start-up that runs, however long,
# goes on; one that no longer runs is Wine's failure.
source "$(dirname "$0")/../lib.sh"
begin_test clocks_start_up
WINE64=$T/loader
cat >"$WINE64" <<'LOADER'
#!/usr/bin/env bash
case $1 in
    runs.exe) exec -a wine64 bash -c 'end=$((SECONDS + $0)); while [ "$SECONDS" -lt "$end" ]; do :; done' "$2" ;;
    stuck.exe) exec -a wine64 sleep 3600 ;;
esac
LOADER
chmod +x "$WINE64"
wine_run runs.exe $((WINE_START_BOUND + WINE_IDLE_BOUND + 3))
echo "ok: a start-up that runs is not ended"
wine_run stuck.exe
