#!/usr/bin/env bash
# The installer's unit tests (GoogleTest), run under wine64.
source "$(dirname "$0")/lib.sh"
begin_test unit
wine_run "$DUOVAULT_WIN64/tests/setup-unit-tests.exe"
