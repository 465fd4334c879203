#pragma once
// Staged copies of the credential file that a writer left behind when it died
// between staging and renaming: the whole-file writer's
// ".qaro-<pid>-<count>-qaroauth.txt" in ".staging" or in inf\. Call only while
// holding AUTHTXT, which every writer of the file holds too, so no staged copy
// found then belongs to a live writer.
#include <string>

namespace mng_auth {

// When the credential file is missing (inf\ present) and a staged copy holds a
// whole credential file (one JSON document that checkAuthFile accepts), moves
// the newest such copy (latest modification time) into its place, never over
// an existing file, and names it in `recovered` (Windows form, relative to the
// installation directory). Then, if the credential file exists, removes the
// other staged copies; without a credential file they are all kept. Returns
// 0, or the system's error code when the chosen copy could not be moved in
// (every staged copy is then kept, `recovered` names the one chosen).
int settleStagedAuthFiles(std::string& recovered);

}  // namespace mng_auth
