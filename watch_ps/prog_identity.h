#pragma once
// The program identity of this installation: a GUID kept in
// inf\qaroAgentId.dat, loaded (or made and stored) before the first phase of
// a DAILY run; the check batch and the guest phase name their work with it.
#include <string>

namespace watch_ps {

constexpr const char* kIdentityFile = "inf\\qaroAgentId.dat";

// The identity of this run: set once before any worker starts in a DAILY
// run, empty in a WEEKLY run.
extern std::string gModGuid;

enum class IdentityLine {
  Valid,    // used as it is
  Invalid,  // a GUID's shape with a character that is not a hex digit (WARN line)
  Unusable, // any other text
};

// The identity file's first line: split at '-' with empty pieces dropped, it
// must give five pieces of 8, 4, 4, 4 and 12 hex digits. A doubled '-' is
// kept in the identity as it stands.
IdentityLine judgeIdentityLine(const std::string& line);

// Exactly 8-4-4-4-12 hex digits, either case.
bool isGuidText(const std::string& text);

// The identity from the file, or else a new one from PowerShell, run once and
// bounded by max_timeout_ps: its output must be one GUID once line breaks are
// taken out. A new identity is written whole into the file, without line
// end. 0 with the identity, 1 when there is none (nothing is stored then).
int generateCollectProgGuid(std::string& identity);

}  // namespace watch_ps
