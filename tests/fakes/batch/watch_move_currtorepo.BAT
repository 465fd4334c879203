:; printf '%s\n' "watch_move_currtorepo.BAT $*" >> batch_calls.txt; [ -z "$QARO_FAKE_CURRTOREPO_EXIT" ] || exit "$QARO_FAKE_CURRTOREPO_EXIT"; mkdir -p "report/$2" || exit 1; for f in "curr/$3"/*; do [ -e "$f" ] || continue; mv -f "$f" "report/$2/" || exit 1; done; : > "report/$2/$3.guid"; exit 0
@echo off
rem Stand-in of the installation's batch that moves a server's current logs
rem (curr\GUID) into its report folder (report\ADDRESS) and leaves the guid
rem file GUID.guid there. Arguments: kind word, address, guid. sh runs the
rem first line (a label to cmd), cmd the rest. Both append the call to
rem batch_calls.txt; QARO_FAKE_CURRTOREPO_EXIT makes it fail with that status.
>>batch_calls.txt echo watch_move_currtorepo.BAT %*
if not "%QARO_FAKE_CURRTOREPO_EXIT%"=="" exit /b %QARO_FAKE_CURRTOREPO_EXIT%
if not exist "report\%2" mkdir "report\%2"
for %%f in (curr\%3\*) do (
  move /Y "%%f" "report\%2\" >nul
  if errorlevel 1 exit /b 1
)
type nul > "report\%2\%3.guid"
exit /b 0
