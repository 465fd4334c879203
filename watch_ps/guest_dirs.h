#pragma once
// The guest work folders under temp: temp\<host guid>\<guest guid>, made by
// the guest phase and its command runs, which also leave ".dat" work files
// below the host folders. Removed after the guest phase of a DAILY run.
namespace watch_ps {

// Deletes every ".dat" file below each host folder of temp and removes each
// host folder's subfolders with all they hold; the host folders and their
// other files (the markers) stay, and a link is removed, never its target.
// Works by file-system calls; the log lines name the commands that the
// system runs for the same work. 0; 1 when temp or a host folder cannot be
// listed (a missing temp included) or a guest folder cannot be removed.
int rmdirTempGuestDir();

}  // namespace watch_ps
