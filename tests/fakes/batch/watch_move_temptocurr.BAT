:; printf '%s\n' "watch_move_temptocurr.BAT $*" >> handover_calls.txt; mkdir -p "curr/$1" || exit 1; for f in "temp/$1"/*; do [ -e "$f" ] || continue; mv -f "$f" "curr/$1/" || exit 1; done; rmdir "temp/$1" 2>/dev/null; exit 0
@echo off
rem Stand-in of the installation's hand-over batch: moves the files of
rem temp\SUBDIR into curr\SUBDIR and appends the call to
rem handover_calls.txt. sh runs the first line (a label to cmd), cmd the rest.
>>handover_calls.txt echo watch_move_temptocurr.BAT %*
if not exist "curr\%1" mkdir "curr\%1"
for %%f in (temp\%1\*) do (
  move /Y "%%f" "curr\%1\" >nul
  if errorlevel 1 exit /b 1
)
rd "temp\%1" 2>nul
exit /b 0
