#pragma once
// One call of the stand-in PowerShell as its answer functions see it, and
// what they answer. Shared by the stand-in's simulation files (the hosts'
// PowerCLI, the guests' remoting) so that each keeps its own file.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace ps_standin {

struct PsCall {
  std::string script;          // as decoded
  nlohmann::json literals;     // placeholder name -> value (the last one where a name repeats)
  bool hasUser = false;        // QARO_PS_USER set in the environment
  bool hasPassword = false;    // QARO_PS_PASSWORD set
  std::string user;
  std::string password;
  std::filesystem::path dir;   // FAKE_POWERSHELL_DIR
};

// The text with every LF as CR LF, as PowerShell writes its output.
inline std::string withCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct PsAnswer {
  std::string out;  // standard output, LF (written with CR LF)
  std::string err;  // standard error, LF
  int exit = 0;
};

}  // namespace ps_standin
