#include "ps_guest_standin.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "plat/fs.h"

namespace ps_standin {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kAgreementKey = "Registry::HKLM\\Software\\WOW6432Node\\Telvar\\QAROCollect";

std::string withCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

fs::path localPath(const std::string& path) { return fs::u8path(plat::nativePath(path)); }

json readJsonFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json();
  return json::parse(in, nullptr, false);
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

int printed(const std::string& out) {
  std::cout << withCrLf(out);
  return 0;
}

// A PowerShell error record; the command still ends with 0 when its error is
// not terminating, so only the text tells.
int psError(const std::string& message, const std::string& id, int exitStatus = 0) {
  std::cerr << withCrLf(message + "\n    + CategoryInfo          : NotSpecified\n" +
                        "    + FullyQualifiedErrorId : " + id + "\n");
  return exitStatus;
}

bool endsWithZip(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - ending.size() + i])) != ending[i]) return false;
  }
  return true;
}

class GuestWorld {
 public:
  GuestWorld(const json& call, const std::string& dir)
      : call_(call), literals_(call.value("literals", json::object())), dir_(fs::u8path(dir)) {
    world_ = readJsonFile(dir_ / "guests.json");
    if (!world_.is_object()) world_ = json::object();
  }

  int play();

 private:
  std::string literal(const std::string& name) const { return literals_.value(name, std::string()); }
  fs::path statePath() const { return dir_ / "guest-state" / (literal("address") + ".json"); }
  json report() const;
  void setReport(const json& entries) const;
  int guest();
  int copy();
  int winRmState();
  int winRmEnable();
  int trustedHost();

  json call_;
  json literals_;
  fs::path dir_;
  json world_;
  json guest_;
  std::string installPath_;
};

json GuestWorld::report() const {
  const json state = readJsonFile(statePath());
  if (state.is_array()) return state;
  return guest_.value("report", json::array());
}

void GuestWorld::setReport(const json& entries) const {
  fs::create_directories(statePath().parent_path());
  writeText(statePath(), entries.dump());
}

int GuestWorld::play() {
  const std::string name = call_.value("template", std::string());
  if (name == "winrmState") return winRmState();
  if (name == "winrmEnable") return winRmEnable();
  if (name == "trustedHost") return trustedHost();
  const json guests = world_.value("guests", json::object());
  if (!guests.contains(literal("address"))) {
    return psError("Connecting to remote server failed: the WinRM client cannot process the request.",
                   "CannotConnect,PSSessionStateBroken", 1);
  }
  guest_ = guests[literal("address")];
  if (call_.value("user", std::string()) != guest_.value("user", std::string()) ||
      call_.value("password", std::string()) != guest_.value("password", std::string())) {
    return psError("Connecting to remote server failed: Access is denied.", "AccessDenied,PSSessionStateBroken", 1);
  }
  installPath_ = guest_.value("installPath", std::string());
  if (name == "guestCopy") return copy();
  return guest();
}

int GuestWorld::guest() {
  const std::string name = call_.value("template", std::string());
  const std::string pathNotFound = "PathNotFound,Microsoft.PowerShell.Commands.GetChildItemCommand";
  if (name == "guestAgreement") {
    if (literal("key") != kAgreementKey || literal("value") != "Agreement" || guest_.value("noKey", false)) {
      return psError("Cannot find path because it does not exist.", "PathNotFound,Microsoft.PowerShell.Commands.GetItemCommand");
    }
    const json value = guest_.value("agreement", json());
    return printed(value.is_string() ? value.get<std::string>() + "\n" : std::string());
  }
  if (name == "guestPath") {
    if (!guest_.contains("installPath")) {
      return psError("Cannot find path 'QARO_WATCH_PATH' because it does not exist.",
                     "PathNotFound,Microsoft.PowerShell.Commands.GetContentCommand");
    }
    return printed(installPath_ + "\n");
  }
  if (name == "guestLeftover") {
    if (literal("pattern") != installPath_ + "report\\*.zip") return printed("False\n");
    bool any = false;
    for (const json& entry : report()) any = any || endsWithZip(entry.value("name", std::string()), ".zip");
    return printed(any ? "True\n" : "False\n");
  }
  if (name == "guestGather") {
    if (literal("path") != installPath_ || literal("program") != installPath_ + "QARO_WATCH_GATHER.exe") {
      return psError("This command cannot be run because the file cannot be found.",
                     "InvalidOperationException,Microsoft.PowerShell.Commands.StartProcessCommand");
    }
    const json gather = guest_.value("gather", json::object());
    if (gather.value("hang", false)) {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (gather.contains("leaves")) setReport(gather["leaves"]);
    return printed(gather.value("print", std::string("0")) + "\n");
  }
  if (name == "guestArchiveName") {
    if (literal("pattern") != installPath_ + "report\\*zip") return psError("Cannot find path.", pathNotFound);
    std::string names;
    for (const json& entry : report()) {
      const std::string archive = entry.value("name", std::string());
      if (endsWithZip(archive, "zip")) names += archive + "\n";
    }
    return printed(names);
  }
  if (name == "guestArchiveSize") {
    for (const json& entry : report()) {
      if (literal("file") == installPath_ + "report\\" + entry.value("name", std::string())) {
        return printed(entry["size"].dump() + "\n");
      }
    }
    return psError("Cannot find path because it does not exist.", pathNotFound);
  }
  return psError("The guest stand-in does not play this template.", "CommandNotFoundException");
}

int GuestWorld::copy() {
  const json entries = report();
  if (guest_.value("copyFails", false) || literal("report") != installPath_ + "report\\") {
    return psError("Copy-Item: the remote copy failed.", "CopyError,Microsoft.PowerShell.Commands.CopyItemCommand");
  }
  if (entries.empty()) {
    return psError("Cannot bind argument to parameter 'Path' because it is null.",
                   "ParameterArgumentValidationErrorNullNotAllowed,Microsoft.PowerShell.Commands.CopyItemCommand");
  }
  const fs::path destination = localPath(literal("destination"));
  if (!fs::is_directory(destination)) {
    return psError("Could not find a part of the path.", "CopyError,Microsoft.PowerShell.Commands.CopyItemCommand");
  }
  for (const json& entry : entries) {
    const std::string name = entry.value("name", std::string());
    const std::string content = entry.value("content", "archive " + name + " of " + literal("address") + "\n");
    writeText(destination / fs::u8path(name), content);
  }
  return 0;
}

int GuestWorld::winRmState() {
  const json winrm = world_.value("winrm", json::object());
  std::string state = readText(dir_ / "winrm-state.txt");
  if (state.empty()) state = winrm.value("service", std::string("Running"));
  return printed("\nName        : WinRM\nDisplayName : Windows Remote Management (WS-Management)\nStatus      : " +
                 state + "\n\n");
}

int GuestWorld::winRmEnable() {
  if (world_.value("winrm", json::object()).value("enableError", false)) {
    return psError("Set-WSManQuickConfig : Access is denied.",
                   "WsManError,Microsoft.WSMan.Management.SetWSManQuickConfigCommand");
  }
  writeText(dir_ / "winrm-state.txt", "Running");
  return printed("WinRM has been updated to receive requests.\n");
}

int GuestWorld::trustedHost() {
  const fs::path file = dir_ / "trusted-hosts.txt";
  std::string hosts = readText(file);
  if (world_.value("winrm", json::object()).value("racy", false)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  hosts += (hosts.empty() ? "" : ",") + literal("address");
  writeText(file, hosts);
  return 0;
}

}  // namespace

int simulateGuestCall(const json& call, const std::string& dir) { return GuestWorld(call, dir).play(); }

}  // namespace ps_standin
