#pragma once
// A scratch installation for the guest phase's steps with the stand-in
// PowerShell playing one ESXi host's guests (guests.json, see
// tests/fakes/ps_guest_standin.h). The installation is the working
// directory; the stand-in's records lie in a directory of their own.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/rest_records.h"
#include "support/fake_powershell_dir.h"
#include "watch_ps/ps_test_install.h"

namespace qaro_test {

constexpr const char* kGuestHost = "4C4C4544-0000-4000-8000-00000000ABCD";
constexpr const char* kGuestAddress = "192.0.2.10";
constexpr const char* kGuestUser = "adm'in \"x\"";
constexpr const char* kGuestPassword = "p'a’ss%PATH%$(calc);`n";
constexpr const char* kGuestPath = "C:\\Q'A’R;O$(calc)\\";

class GuestWorld {
 public:
  GuestWorld() { std::filesystem::create_directories("curr"); }

  static com::ComponentInfo host() {
    com::ComponentInfo info;
    info.ipAddr = "192.0.2.1";
    info.guid = kGuestHost;
    info.group = 1;
    info.isAuthenticated = 1;
    return info;
  }
  // The guest's credential entry as the guest phase hands it on.
  static nlohmann::json entry() {
    return {{"ipadrs", kGuestAddress}, {"user", kGuestUser}, {"passwd", "00"}, {"password_plane", kGuestPassword}};
  }
  // A guest answering the entry's credentials, agreed, installed at kGuestPath.
  static nlohmann::json guest(nlohmann::json report = nlohmann::json::array()) {
    return {{"user", kGuestUser},
            {"password", kGuestPassword},
            {"agreement", "1"},
            {"installPath", kGuestPath},
            {"report", report}};
  }
  static nlohmann::json archive(const std::string& name, const std::string& content) {
    return {{"name", name}, {"size", content.size()}, {"content", content}};
  }

  // Writes guests.json: {"guests": guests, "winrm": winrm}; the state a
  // gather left goes with the old world.
  void world(const nlohmann::json& guests, const nlohmann::json& winrm = nlohmann::json::object()) {
    std::filesystem::remove_all(powershell_.file("guest-state"));
    writeWholeFile(powershell_.file("guests.json"), nlohmann::json{{"guests", guests}, {"winrm", winrm}}.dump());
  }
  void world1(const nlohmann::json& guest) { world({{kGuestAddress, guest}}); }

  std::vector<std::string> templates() const {
    std::vector<std::string> names;
    for (const nlohmann::json& call : powershell_.calls())
      names.push_back(call["template"].is_string() ? call["template"].get<std::string>() : "?");
    return names;
  }
  bool exists(const std::string& path) const { return std::filesystem::exists(path); }
  std::string hostFile(const std::string& name) const { return std::string("temp/") + kGuestHost + "/" + name; }

  FakePowerShellDir& powershell() { return powershell_; }
  PsTestInstall& install() { return install_; }

 private:
  FakePowerShellDir powershell_;  // first: the installation below becomes the working directory
  PsTestInstall install_;
};

}  // namespace qaro_test
