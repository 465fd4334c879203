:; printf '%s\n' "watch_check_log.BAT $*" >> batch_calls.txt; exit "${QARO_FAKE_CHECK_EXIT:-0}"
@echo off
rem Stand-in of the installation's check batch: sh runs the first line (a
rem label to cmd), cmd the rest. Both append the call to batch_calls.txt in
rem the installation directory; QARO_FAKE_CHECK_EXIT sets the exit status.
>>batch_calls.txt echo watch_check_log.BAT %*
if not "%QARO_FAKE_CHECK_EXIT%"=="" exit /b %QARO_FAKE_CHECK_EXIT%
exit /b 0
