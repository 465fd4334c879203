:; printf '%s\n' "watch_make_reportzip.BAT $*" >> batch_calls.txt; [ -z "$QARO_FAKE_ZIP_EXIT" ] || exit "$QARO_FAKE_ZIP_EXIT"; mkdir -p "report/$3" || exit 1; ls "report/$3" > "report/$3/QARO-WATCH-$2-LOG_$1.zip" || exit 1; exit 0
@echo off
rem Stand-in of the installation's batch that compresses a server's report
rem folder: it leaves QARO-WATCH-KIND-LOG_TIMESTAMP.zip there, holding the
rem folder's listing, so that the next run has an archive to move. Arguments:
rem run timestamp, kind word, address. sh runs the first line (a label to
rem cmd), cmd the rest. Both append the call to batch_calls.txt;
rem QARO_FAKE_ZIP_EXIT makes it fail with that status.
>>batch_calls.txt echo watch_make_reportzip.BAT %*
if not "%QARO_FAKE_ZIP_EXIT%"=="" exit /b %QARO_FAKE_ZIP_EXIT%
if not exist "report\%3" mkdir "report\%3"
dir /b "report\%3" > "report\%3\QARO-WATCH-%2-LOG_%1.zip"
exit /b 0
