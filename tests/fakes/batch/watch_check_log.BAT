:; printf '%s\n' "watch_check_log.BAT $*" >> "check_calls_$1.txt"; [ -z "$QARO_FAKE_CHECK_HOLD" ] || { exec </dev/null >/dev/null 2>&1; n=0; while [ -e "$QARO_FAKE_CHECK_HOLD" ] && [ "$n" -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done; }; exit "${QARO_FAKE_CHECK_EXIT:-0}"
@echo off
rem Stand-in of the installation's check batch: sh runs the first line (a
rem label to cmd), cmd the rest. Both append the call to check_calls_ADDRESS.txt
rem in the installation directory, a record per address: the workers check
rem their targets at the same time, and under Wine two cmd processes
rem appending to one file at once can overwrite each other's line.
rem QARO_FAKE_CHECK_EXIT sets the exit status. QARO_FAKE_CHECK_HOLD (shell
rem form only) names a file: while it exists the batch, its standard handles
rem let go, waits (two minutes at most), a check batch that makes its worker
rem late.
>>"check_calls_%1.txt" echo watch_check_log.BAT %*
if not "%QARO_FAKE_CHECK_EXIT%"=="" exit /b %QARO_FAKE_CHECK_EXIT%
exit /b 0
