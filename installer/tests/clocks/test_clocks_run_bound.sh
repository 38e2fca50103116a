#!/usr/bin/env bash
# For check_clocks.sh, with a short RUN_BOUND: a run that does not end.
echo "ok: begun"
sleep 3600
