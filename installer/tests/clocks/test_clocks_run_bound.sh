#!/usr/bin/env bash
# For check_clocks.sh, with a short RUN_BOUND: a run that does not end.
source "$(dirname "$0")/../lib.sh"
begin_test clocks_run_bound
echo "ok: begun"
sleep 3600
