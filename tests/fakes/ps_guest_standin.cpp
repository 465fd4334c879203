/*
 * Plays the guest-phase PowerShell scripts against a world read from guests.json in the call's
 * directory, turning each script into the standard output, standard error and exit status of a
 * PsAnswer. The WinRM functions keep the service state and the trusted hosts in small text files.
 * The guest functions first build a Guest, which picks the address's entry or anyGuest and checks
 * the credentials, and otherwise holds a connection-failure record. Every call reads the files
 * afresh, so the report that a gather leaves in guest-state reaches the later leftover, name, size
 * and copy calls of the same run.
 */
#include "ps_guest_standin.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "plat/fs.h"

namespace ps_standin {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The only registry key playGuestAgreement answers for, compared exactly, case included.
constexpr const char* kAgreementKey = "Registry::HKLM\\Software\\WOW6432Node\\Telvar\\QAROCollect";

json readJsonFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json();
  // With exceptions off, a malformed file yields a discarded value rather than throwing; callers
  // test its type.
  return json::parse(in, nullptr, false);
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A missing file reads as empty text, which playWinRmState and playTrustedHost treat as nothing
  // written yet.
  return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

PsAnswer printed(const std::string& out) { return PsAnswer{out, "", 0}; }

// A PowerShell error record; the command still ends with 0 when its error is
// not terminating, so only the text tells.
PsAnswer psError(const std::string& message, const std::string& id, int exitStatus = 0) {
  // The message is followed by fixed CategoryInfo and FullyQualifiedErrorId lines, the latter
  // carrying id, all on standard error.
  return PsAnswer{"",
                  message + "\n    + CategoryInfo          : NotSpecified\n    + FullyQualifiedErrorId : " + id + "\n",
                  exitStatus};
}

bool endsWith(const std::string& name, const std::string& lowerEnding) {
  // Case is ignored on name only, so lowerEnding must already be lowercase: "A.ZIP" ends with
  // ".zip".
  if (name.size() < lowerEnding.size()) return false;
  for (size_t i = 0; i < lowerEnding.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[name.size() - lowerEnding.size() + i]);
    if (std::tolower(c) != lowerEnding[i]) return false;
  }
  return true;
}

json world(const PsCall& call) {
  const json value = readJsonFile(call.dir / "guests.json");
  // A missing or malformed guests.json acts as an empty world, in which every address fails to
  // connect.
  return value.is_object() ? value : json::object();
}

json winRmWorld(const PsCall& call) { return world(call).value("winrm", json::object()); }

std::string literal(const PsCall& call, const std::string& name) { return call.literals.value(name, std::string()); }

// The guest a remote call reaches, once its credentials are accepted.
class Guest {
 public:
  explicit Guest(const PsCall& call) : call_(call) {
    const json all = world(call);
    const json guests = all.value("guests", json::object());
    const std::string address = literal(call, "address");
    // An address that guests does not list falls to anyGuest when the world has one; otherwise the
    // connection fails with status 1.
    if (!guests.contains(address) && !all.contains("anyGuest")) {
      refusal_ = psError("Connecting to remote server failed: the WinRM client cannot process the request.",
                         "CannotConnect,PSSessionStateBroken", 1);
      return;
    }
    guest_ = guests.contains(address) ? guests[address] : all["anyGuest"];
    // Credentials are compared exactly; a guest entry without user or password accepts only empty
    // ones.
    if (call.user != guest_.value("user", std::string()) || call.password != guest_.value("password", std::string())) {
      refusal_ =
          psError("Connecting to remote server failed: Access is denied.", "AccessDenied,PSSessionStateBroken", 1);
      return;
    }
    // Set only after both checks pass; a guest without installPath gets an empty one.
    reached_ = true;
    installPath_ = guest_.value("installPath", std::string());
  }

  bool reached() const { return reached_; }
  const PsAnswer& refusal() const { return refusal_; }
  const json& data() const { return guest_; }
  const std::string& installPath() const { return installPath_; }
  // Appends directly to installPath: "C:\QARO\" gives "C:\QARO\report\".
  std::string report() const { return installPath_ + "report\\"; }

  // The report folder as it is now: what the last gather left, else the world's.
  json archives() const {
    const json state = readJsonFile(statePath());
    // A state file that is missing, or does not hold an array, falls back to the world's report
    // list, which defaults to empty.
    return state.is_array() ? state : guest_.value("report", json::array());
  }
  void setArchives(const json& entries) const {
    // The guest-state folder is created on the first write, so a fresh directory needs no
    // preparation.
    fs::create_directories(statePath().parent_path());
    writeText(statePath(), entries.dump());
  }

 private:
  // One file per address, so each address served by anyGuest keeps its own report.
  fs::path statePath() const { return call_.dir / "guest-state" / (literal(call_, "address") + ".json"); }

  // A reference to the caller's PsCall; each play function keeps its Guest local, inside the
  // call's lifetime.
  const PsCall& call_;
  json guest_;
  bool reached_ = false;
  PsAnswer refusal_;
  std::string installPath_;
};

const char* const kPathNotFound = "PathNotFound,Microsoft.PowerShell.Commands.GetChildItemCommand";

}  // namespace

PsAnswer playWinRmState(const PsCall& call) {
  // A state written by playWinRmEnable takes precedence over the world's service value, which
  // defaults to Running.
  std::string state = readText(call.dir / "winrm-state.txt");
  if (state.empty()) state = winRmWorld(call).value("service", std::string("Running"));
  return printed("\nName        : WinRM\nDisplayName : Windows Remote Management (WS-Management)\nStatus      : " +
                 state + "\n\n");
}

PsAnswer playWinRmEnable(const PsCall& call) {
  // The refusal keeps exit status 0, and the service state stays as it was.
  if (winRmWorld(call).value("enableError", false)) {
    return psError("Set-WSManQuickConfig : Access is denied.",
                   "WsManError,Microsoft.WSMan.Management.SetWSManQuickConfigCommand");
  }
  writeText(call.dir / "winrm-state.txt", "Running");
  return printed("WinRM has been updated to receive requests.\n");
}

PsAnswer playTrustedHost(const PsCall& call) {
  const fs::path file = call.dir / "trusted-hosts.txt";
  std::string hosts = readText(file);
  // The list is read before the pause, so what gets written is the list as it stood 300 ms
  // earlier.
  if (winRmWorld(call).value("racy", false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The first address is written alone and later ones after a comma, so "a" then "b" gives "a,b";
  // an address already listed is added again.
  hosts += (hosts.empty() ? "" : ",") + literal(call, "address");
  writeText(file, hosts);
  return printed("");
}

PsAnswer playGuestAgreement(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  // Key and value name must both match exactly; noKey makes even the right key missing.
  if (literal(call, "key") != kAgreementKey || literal(call, "value") != "Agreement" ||
      guest.data().value("noKey", false)) {
    return psError("Cannot find path because it does not exist.",
                   "PathNotFound,Microsoft.PowerShell.Commands.GetItemCommand");
  }
  const json value = guest.data().value("agreement", json());
  // A string agreement prints with a newline; null, an absent value or a non-string prints
  // nothing.
  return printed(value.is_string() ? value.get<std::string>() + "\n" : std::string());
}

PsAnswer playGuestPath(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  // Only an absent installPath is an error; an empty string prints an empty line.
  if (!guest.data().contains("installPath")) {
    return psError("Cannot find path 'QARO_WATCH_PATH' because it does not exist.",
                   "PathNotFound,Microsoft.PowerShell.Commands.GetContentCommand");
  }
  return printed(guest.installPath() + "\n");
}

PsAnswer playGuestLeftover(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  bool any = false;
  // True when any entry's name ends in ".zip", in any case.
  for (const json& entry : guest.archives()) any = any || endsWith(entry.value("name", std::string()), ".zip");
  // Answers True only when the pattern is exactly the report folder plus "*.zip"; any other
  // pattern gives False even when archives exist.
  return printed(literal(call, "pattern") == guest.report() + "*.zip" && any ? "True\n" : "False\n");
}

PsAnswer playGuestGather(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  // Both the working folder and the program must be exactly the install path and the gather
  // program in it.
  if (literal(call, "path") != guest.installPath() ||
      literal(call, "program") != guest.installPath() + "QARO_WATCH_GATHER.exe") {
    return psError("This command cannot be run because the file cannot be found.",
                   "InvalidOperationException,Microsoft.PowerShell.Commands.StartProcessCommand");
  }
  // gather is a copy read once, so with hang true the loop below never ends and the call never
  // returns.
  const json gather = guest.data().value("gather", json::object());
  while (gather.value("hang", false)) std::this_thread::sleep_for(std::chrono::seconds(1));
  // leaves replaces the report for later calls of the run; without it the report stays as it was.
  if (gather.contains("leaves")) guest.setArchives(gather["leaves"]);
  return printed(gather.value("print", std::string("0")) + "\n");
}

PsAnswer playGuestArchiveName(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  // The pattern must be the report folder plus "*zip", with no dot, and names are kept by that
  // same ending, so "a.zip" and "azip" are both listed.
  if (literal(call, "pattern") != guest.report() + "*zip") return psError("Cannot find path.", kPathNotFound);
  std::string names;
  for (const json& entry : guest.archives()) {
    const std::string name = entry.value("name", std::string());
    if (endsWith(name, "zip")) names += name + "\n";
  }
  return printed(names);
}

PsAnswer playGuestArchiveSize(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  for (const json& entry : guest.archives()) {
    // The file must be the report folder plus the entry's name, case included; the size prints as
    // JSON, so a size past 2 GiB prints as its full integer.
    if (literal(call, "file") == guest.report() + entry.value("name", std::string())) {
      return printed(entry["size"].dump() + "\n");
    }
  }
  return psError("Cannot find path because it does not exist.", kPathNotFound);
}

PsAnswer playGuestCopy(const PsCall& call) {
  const Guest guest(call);
  if (!guest.reached()) return guest.refusal();
  const char* const kCopyError = "CopyError,Microsoft.PowerShell.Commands.CopyItemCommand";
  // Read before the checks, so whatever a gather left is what gets copied.
  const json archives = guest.archives();
  // copyFails, or a report folder that differs from the guest's, fails before the empty-list
  // check.
  if (guest.data().value("copyFails", false) || literal(call, "report") != guest.report()) {
    return psError("Copy-Item: the remote copy failed.", kCopyError);
  }
  if (archives.empty()) {
    return psError("Cannot bind argument to parameter 'Path' because it is null.",
                   "ParameterArgumentValidationErrorNullNotAllowed,Microsoft.PowerShell.Commands.CopyItemCommand");
  }
  // Relative to the working directory, which PowerShell inherits.
  const fs::path destination = fs::u8path(plat::nativePath(literal(call, "destination")));
  // The destination folder must already exist; nothing here creates it.
  if (!fs::is_directory(destination)) return psError("Could not find a part of the path.", kCopyError);
  for (const json& entry : archives) {
    const std::string name = entry.value("name", std::string());
    // Each archive is written under its own name, replacing any file of that name.
    writeText(destination / fs::u8path(name),
              entry.value("content", "archive " + name + " of " + literal(call, "address") + "\n"));
  }
  return printed("");
}

}  // namespace ps_standin
