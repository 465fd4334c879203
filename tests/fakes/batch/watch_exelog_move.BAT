:; printf '%s\n' "watch_exelog_move.BAT $*" >> batch_calls.txt; [ -z "$QARO_FAKE_EXELOG_EXIT" ] || exit "$QARO_FAKE_EXELOG_EXIT"; mkdir -p "report/$2" || exit 1; mv -f log/QARO-GATHER-EXEC.log "report/$2/QARO-GATHER-EXEC_$1.log" || exit 1; exit 0
@echo off
rem Stand-in of the installation's batch that moves the packager's run log
rem into the report folder as QARO-GATHER-EXEC_TIMESTAMP.log. Arguments: run
rem timestamp, address. sh runs the first line (a label to cmd), cmd the
rem rest. Both append the call to batch_calls.txt; QARO_FAKE_EXELOG_EXIT
rem makes it fail with that status.
>>batch_calls.txt echo watch_exelog_move.BAT %*
if not "%QARO_FAKE_EXELOG_EXIT%"=="" exit /b %QARO_FAKE_EXELOG_EXIT%
if not exist "report\%2" mkdir "report\%2"
move /Y "log\QARO-GATHER-EXEC.log" "report\%2\QARO-GATHER-EXEC_%1.log" >nul
if errorlevel 1 exit /b 1
exit /b 0
