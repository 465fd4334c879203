// A stand-in for Windows PowerShell as QARO_WATCH_PS starts it:
//   powershell.exe -NoProfile -NonInteractive -EncodedCommand <base64>
// and no other form. It decodes the script (UTF-16LE), takes its
// single-quoted literals out and recognises what is left against the
// templates below, typed from the system's own texts (a "%name%" stands for
// one literal). User names and passwords come only from its environment
// (QARO_PS_USER, QARO_PS_PASSWORD). Everything lives in the directory that
// FAKE_POWERSHELL_DIR names:
//  - calls/call-<n>.json: one file per call (Wine loses concurrent appends
//    to one file), whole once it is there, n counting from 1: {"argv",
//    "script", "template", "literals" {name: value}, "attempt", "user",
//    "password"} (the last two only when set);
//  - scenario.json (optional): {"rules": [{"template": name, "literals":
//    {name: value} (all must match; optional), "attempts": [attempt, ...]}]},
//    the first matching rule wins; the n-th identical call (same script and
//    credentials) plays the n-th attempt, later ones the last. An attempt:
//    {"waitFile": path, "delayMs": N, "out": text, "err": text, "warn": text,
//    "exit": N, "hang": true, "grandchild": path, "progress": ...,
//    "errors": ...}; "waitFile" waits until path exists before anything
//    else; "out" absent means the template's own answer (which may write
//    files), "warn" (Write-Warning's lines) comes before the errors and
//    "err" after the answer's own; "grandchild" starts a process of its
//    own tree that rewrites path with a rising count every 100 ms until it
//    is killed; "hang" sleeps after the output until killed;
//  - streams.json (optional): {"progress": "before" | "after", "errors":
//    "clixml" (default) | "nested" | "text"}, for every call (an attempt's
//    own key of the same name wins): a progress record before or after the
//    output, as the first starts under a new profile write one, and the
//    error stream serialized, serialized as a PowerShell started by another
//    writes it (the records in a second document), or as plain text. Both
//    streams are written as PowerShell writes them (ps_stream_standin.h):
//    in the console's code page, CR LF, the error stream as CLIXML (a
//    write-host text comes again there as an information record);
//  - hosts.json: the ESXi hosts that the PowerCLI scripts reach
//    (ps_host_standin.h); guests.json: the guests and the local WinRM that
//    the guest phase's scripts reach (ps_guest_standin.h);
//  - UNRECOGNISED: made when a call is not one of the templates (or not the
//    form above); the call then fails as PowerShell does, with a
//    "FullyQualifiedErrorId" line on standard error. Tests assert that this
//    file never appears.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plat/environment.h"
#include "plat/process.h"
#include "plat/standard_error.h"
#include "plat/utf8.h"
#include "ps_guest_standin.h"
#include "ps_host_standin.h"
#include "ps_standin_call.h"
#include "ps_stream_standin.h"

namespace {

using nlohmann::json;
using ps_standin::PsAnswer;
using ps_standin::PsCall;
using ps_standin::StreamWriter;
using ps_standin::powerCliScript;
using ps_standin::withCrLf;
namespace fs = std::filesystem;

// What Windows PowerShell reports on its first starts under a new profile.
constexpr const char* kFirstUseProgress = "Preparing modules for first use.";

std::string newGuid() {
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^
                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static const char kHex[] = "0123456789abcdef";
  std::string guid;
  for (const int length : {8, 4, 4, 4, 12}) {
    if (!guid.empty()) guid += '-';
    for (int i = 0; i < length; ++i) guid += kHex[random() & 15];
  }
  return guid;
}

struct Template {
  const char* name;
  const char* text;  // the script with "%name%" where a literal stands
  PsAnswer (*answer)(const PsCall& call);
  bool writesHost = false;  // prints with write-host: the output comes again as an information record
};

// The guest phase's remote command around a script block.
#define QARO_GUEST_REMOTE                                                                                  \
  "Invoke-Command -ComputerName %address% -Credential(New-Object System.Management.Automation.PSCredential " \
  "$env:QARO_PS_USER, (ConvertTo-SecureString -AsPlainText -Force $env:QARO_PS_PASSWORD)) -ScriptBlock "

// Adding a script the program runs is adding a row.
const Template kTemplates[] = {
    {"guid", "[Guid]::NewGuid().toString() ", [](const PsCall&) { return PsAnswer{newGuid() + "\n", "", 0}; }},
    {"info-cpu", powerCliScript("(Get-VMHost | select-object *).ExtensionData.summary.hardware > %logname%"),
     ps_standin::playHostItem},
    {"info-cache",
     powerCliScript("\"[cpu-info]\" > %logname%;(Get-VMHost | select-object *).ExtensionData.summary.hardware >> "
                    "%logname%;\"[cache-info]\" >> %logname%;(ESXCli).hardware.cpu.list() >> %logname%"),
     ps_standin::playHostItem},
    {"info-chassis", powerCliScript("(ESXCli).hardware.platform.get() > %logname%"), ps_standin::playHostItem},
    {"info-bios", powerCliScript("(Get-VMHost | select-object *).ExtensionData.hardware.biosinfo > %logname%"),
     ps_standin::playHostItem},
    {"info-storage-ide", powerCliScript("(ESXCli).hardware.pci.list() > %logname%"), ps_standin::playHostItem},
    {"info-storage-disk",
     powerCliScript("\"[info-disk-1]\" > %logname%; (Get-VMHost).ExtensionData.config.StorageDevice.ScsiLun >> "
                    "%logname%;\"[info-disk-2]\" >> %logname%;Get-VMHost | Get-ScsiLun | format-list >> %logname%"),
     ps_standin::playHostItem},
    {"info-netif", powerCliScript("(esxcli).network.nic.list() > %logname%"), ps_standin::playHostItem},
    {"info-hwid",
     powerCliScript("(Get-VMHost | select-object *).ExtensionData.summary.hardware.OtherIdentifyingInfo | "
                    "format-list > %logname%"),
     ps_standin::playHostItem},
    {"info-os", powerCliScript("(Get-VMHost | select-object *).ExtensionData.summary.config.product > %logname%"),
     ps_standin::playHostItem},
    {"info-guest-list",
     powerCliScript("\"[ESXi Host]\" > %logname%; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo "
                    ">> %logname%;\"[ESXi Guest]\" >> %logname%;(Get-VM | select-object *) >> %logname%;\"[ESXi "
                    "Guest Additional]\" >> %logname%;Get-VMGuest * | select-object * >> %logname%;\"[ESXi UUID]\" "
                    ">> %logname%;get-vm * | get-view | % { $_.config } | select-object "
                    "name,InstanceUuid,Uuid,LocationId |format-list >> %logname%"),
     ps_standin::playHostItem},
    {"info-guest-hdd",
     powerCliScript("\"[ESXi Host]\" > %logname%; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo "
                    ">> %logname%;\"[ESXi Guest]\" >> %logname%;(Get-VM | select-object *) >> %logname%;\"[ESXi "
                    "Hdd]\" >> %logname%;Get-VM |Get-HardDisk | select-object * |format-list >> %logname%"),
     ps_standin::playHostItem},
    {"dummyData",
     powerCliScript("$QaroEnumLimitBackup=$FormatEnumerationLimit;$FormatEnumerationLimit=-1;(Get-VM | "
                    "select-object Id, PersistentId,PowerState |format-list) ;\"[data-separator]\"; Get-VMGuest * | "
                    "select-object VmId,IPAddress,GuestFamily |format-list;$FormatEnumerationLimit="
                    "$QaroEnumLimitBackup"),
     ps_standin::playVmList},
    {"winrmState", "Get-Service -Name WinRM | format-list", ps_standin::playWinRmState},
    {"winrmEnable", "Enable-PSRemoting -force", ps_standin::playWinRmEnable},
    {"trustedHost", "Set-Item WSMan:\\localhost\\Client\\TrustedHosts -Force -Concatenate -Value %address%",
     ps_standin::playTrustedHost},
    {"guestAgreement", QARO_GUEST_REMOTE "{ (Get-Item -Path %key%).GetValue(%value%) } ",
     ps_standin::playGuestAgreement},
    {"guestPath", QARO_GUEST_REMOTE "{ get-content env:QARO_WATCH_PATH} ", ps_standin::playGuestPath},
    {"guestLeftover", QARO_GUEST_REMOTE "{ Test-Path %pattern%} ", ps_standin::playGuestLeftover},
    {"guestGather",
     QARO_GUEST_REMOTE "{ Set-Location %path%;$proc = Start-Process %program% -PassThru -Wait -NoNewWindow; "
                       "write-host $proc.ExitCode} ",
     ps_standin::playGuestGather, true},
    {"guestArchiveName", QARO_GUEST_REMOTE "{ (Get-ChildItem %pattern%).name } ", ps_standin::playGuestArchiveName},
    {"guestArchiveSize", QARO_GUEST_REMOTE "{ (Get-ChildItem %file%).length } ", ps_standin::playGuestArchiveSize},
    {"guestCopy",
     "$session = New-PSSession %address% -Credential(New-Object System.Management.Automation.PSCredential "
     "$env:QARO_PS_USER, (ConvertTo-SecureString -AsPlainText -Force $env:QARO_PS_PASSWORD)) ; $list = "
     "Invoke-Command -ScriptBlock { (Get-ChildItem -file %report%) } -session $session; Copy-Item -FromSession "
     "$session -Recurse -Path $list.fullname  -Destination %destination% ; Remove-PSSession $session; ",
     ps_standin::playGuestCopy},
};

bool decodeBase64(const std::string& text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t group = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (i < text.size() - 2 || (i == text.size() - 2 && text.back() != '=')) return false;
      break;
    }
    const size_t value = kAlphabet.find(text[i]);
    if (value == std::string::npos) return false;
    group = (group << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return true;
}

bool decodeUtf16Le(const std::string& bytes, std::string& text) {
  if (bytes.size() % 2 != 0) return false;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return false;
      const uint32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    plat::appendUtf8(unit, text);
  }
  return true;
}

// The length of the PowerShell single quote (' or U+2018 to U+201B in
// UTF-8) at i, or 0.
size_t singleQuoteAt(const std::string& text, size_t i) {
  if (i < text.size() && text[i] == '\'') return 1;
  if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
      static_cast<unsigned char>(text[i + 1]) == 0x80 && static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
      static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
    return 3;
  }
  return 0;
}

// The script with every single-quoted literal as "\x01" (its value in
// literals) and double-quoted strings kept as code. False for a literal or
// string without its end.
bool takeLiteralsOut(const std::string& script, std::string& shape, std::vector<std::string>& literals) {
  for (size_t i = 0; i < script.size();) {
    if (const size_t open = singleQuoteAt(script, i)) {
      std::string value;
      i += open;
      for (;;) {
        if (i >= script.size()) return false;
        const size_t quote = singleQuoteAt(script, i);
        if (quote == 0) {
          value += script[i++];
          continue;
        }
        const size_t second = singleQuoteAt(script, i + quote);
        if (second == 0) {
          i += quote;
          break;
        }
        value += script.substr(i + quote, second);  // a doubled quote is the second of the two
        i += quote + second;
      }
      literals.push_back(value);
      shape += '\x01';
    } else if (script[i] == '"') {
      const size_t start = i++;
      for (;;) {
        if (i >= script.size()) return false;
        if (script[i] == '`') {
          i += 2;
        } else if (script[i] == '"' && i + 1 < script.size() && script[i + 1] == '"') {
          i += 2;
        } else if (script[i++] == '"') {
          break;
        }
      }
      shape += script.substr(start, i - start);
    } else {
      shape += script[i++];
    }
  }
  return true;
}

// The template's shape ("%name%" as "\x01") and its placeholder names.
std::string templateShape(const std::string& text, std::vector<std::string>& names) {
  std::string shape;
  for (size_t i = 0; i < text.size();) {
    const size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    bool placeholder = end != std::string::npos && end > i + 1;
    for (size_t k = i + 1; placeholder && k < end; ++k) {
      placeholder = std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_';
    }
    if (placeholder) {
      names.push_back(text.substr(i + 1, end - i - 1));
      shape += '\x01';
      i = end + 1;
    } else {
      shape += text[i++];
    }
  }
  return shape;
}

// Claims the lowest free number under dir (made for it), from 1. The numbers
// taken are always 1 to some m (each claimant takes a number only after
// seeing the one below it taken, and none is ever given back), so the first
// free one is found by a binary search: a run of thousands of calls does not
// pay for a scan from 1 in every call.
size_t claimNumber(const fs::path& dir) {
  fs::create_directories(dir);
  const auto taken = [&dir](size_t n) { return fs::exists(dir / std::to_string(n)); };
  size_t high = 1;
  while (taken(high)) high *= 2;
  size_t low = high / 2;  // taken, or 0 when 1 is free
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    (taken(middle) ? low : high) = middle;
  }
  size_t n = high;
  while (!fs::create_directory(dir / std::to_string(n))) ++n;
  return n;
}

std::string fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
  return buffer;
}

json readJson(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return json();
  return json::parse(in, nullptr, false);
}

[[noreturn]] void heartbeat(const std::string& path) {
  for (unsigned long count = 1;; ++count) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << count << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

class Fake {
 public:
  explicit Fake(std::string dir) : dir_(std::move(dir)) {}
  int run(const std::vector<std::string>& args);

 private:
  bool recognise(const std::string& script);
  json chooseAttempt(size_t attempt) const;
  json streamSettings(const json& play) const;
  int fail();
  void record();

  fs::path dir_;
  json call_ = json::object();
  const Template* template_ = nullptr;
  json literals_ = json::object();
};

bool Fake::recognise(const std::string& script) {
  std::string shape;
  std::vector<std::string> values;
  if (!takeLiteralsOut(script, shape, values)) return false;
  for (const Template& candidate : kTemplates) {
    std::vector<std::string> names;
    if (templateShape(candidate.text, names) != shape || names.size() != values.size()) continue;
    template_ = &candidate;
    for (size_t i = 0; i < names.size(); ++i) literals_[names[i]] = values[i];
    return true;
  }
  return false;
}

// The run's stream settings (streams.json), each overridden by the attempt's
// own key of the same name.
json Fake::streamSettings(const json& play) const {
  json settings = readJson(dir_ / "streams.json");
  if (!settings.is_object()) settings = json::object();
  for (const char* key : {"progress", "errors"}) {
    if (play.contains(key)) settings[key] = play[key];
  }
  return settings;
}

ps_standin::ErrorForm errorForm(const std::string& name) {
  if (name == "text") return ps_standin::ErrorForm::kText;
  if (name == "nested") return ps_standin::ErrorForm::kNestedCliXml;
  return ps_standin::ErrorForm::kCliXml;
}

json Fake::chooseAttempt(size_t attempt) const {
  const json scenario = readJson(dir_ / "scenario.json");
  if (!scenario.is_object() || !scenario.contains("rules")) return json::object();
  for (const json& rule : scenario["rules"]) {
    if (rule.value("template", std::string()) != template_->name) continue;
    bool matches = true;
    const json wantedLiterals = rule.value("literals", json::object());
    for (const auto& wanted : wantedLiterals.items()) {
      matches = matches && literals_.contains(wanted.key()) && literals_[wanted.key()] == wanted.value();
    }
    const json attempts = rule.value("attempts", json::array());
    if (!matches || attempts.empty()) continue;
    return attempts[std::min(attempt, attempts.size()) - 1];
  }
  return json::object();
}

// Written aside and renamed in: a test that polls the calls while stand-ins
// run finds each record whole or not at all.
void Fake::record() {
  const size_t n = claimNumber(dir_ / "sequence");
  fs::create_directories(dir_ / "calls");
  const fs::path file = dir_ / "calls" / ("call-" + std::to_string(n) + ".json");
  fs::path staged = file;
  staged += ".partial";
  std::ofstream(staged, std::ios::binary) << call_.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  fs::rename(staged, file);
}

int Fake::fail() {
  call_["template"] = nullptr;
  record();
  std::ofstream(dir_ / "UNRECOGNISED", std::ios::binary) << "unrecognised call\n";
  StreamWriter streams(std::cout, std::cerr, ps_standin::ErrorForm::kCliXml);
  streams.errors(
      "The term is not recognized as the name of a cmdlet, function, script file, or operable program.\n"
      "    + CategoryInfo          : ObjectNotFound: (:String) [], CommandNotFoundException\n"
      "    + FullyQualifiedErrorId : CommandNotFoundException\n");
  streams.end();
  return 1;
}

int Fake::run(const std::vector<std::string>& args) {
  call_["argv"] = json::array();
  for (size_t i = 1; i < args.size(); ++i) call_["argv"].push_back(args[i]);
  std::string user;
  std::string password;
  const bool hasUser = plat::getEnvironment("QARO_PS_USER", user);
  const bool hasPassword = plat::getEnvironment("QARO_PS_PASSWORD", password);
  if (hasUser) call_["user"] = user;
  if (hasPassword) call_["password"] = password;

  const bool form = args.size() == 5 && args[1] == "-NoProfile" && args[2] == "-NonInteractive" &&
                    args[3] == "-EncodedCommand";
  std::string bytes;
  std::string script;
  if (!form || !decodeBase64(args[4], bytes) || !decodeUtf16Le(bytes, script)) return fail();
  call_["script"] = script;
  if (!recognise(script)) return fail();

  const size_t attempt = claimNumber(dir_ / "attempts" / fnv1a(script + '\0' + user + '\0' + password));
  call_["template"] = template_->name;
  call_["literals"] = literals_;
  call_["attempt"] = attempt;
  record();

  const json play = chooseAttempt(attempt);
  if (play.contains("waitFile")) {
    while (!fs::exists(fs::u8path(play["waitFile"].get<std::string>()))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (play.contains("grandchild")) {
    const plat::Command self{args[0], {"--heartbeat", play["grandchild"].get<std::string>()}};
    std::thread([self] {
      int startError = 0;
      plat::runAndWait(self, startError);
    }).detach();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(play.value("delayMs", 0)));
  PsAnswer answer;
  if (play.contains("out")) {
    answer.out = play["out"].get<std::string>();
  } else {
    answer = template_->answer(PsCall{script, literals_, hasUser, hasPassword, user, password, dir_});
  }
  const json settings = streamSettings(play);
  const std::string progress = settings.value("progress", std::string());
  StreamWriter streams(std::cout, std::cerr, errorForm(settings.value("errors", std::string("clixml"))));
  if (progress == "before") streams.progress(kFirstUseProgress);
  streams.output(answer.out);
  if (template_->writesHost) streams.information(answer.out);
  streams.warnings(play.value("warn", std::string()));
  streams.errors(answer.err + play.value("err", std::string()));
  if (progress == "after") streams.progress(kFirstUseProgress);
  // A PowerShell that is killed never closes its error stream's document.
  if (play.value("hang", false)) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  streams.end();
  return play.value("exit", answer.exit);
}

}  // namespace

int main(int argc, char** argv) {
  plat::setStdoutBinary();
  plat::setStderrBinary();
  const std::vector<std::string> args = plat::utf8Arguments(argc, argv);
  if (args.size() == 3 && args[1] == "--heartbeat") heartbeat(args[2]);
  std::string dir;
  if (!plat::getEnvironment("FAKE_POWERSHELL_DIR", dir) || dir.empty()) {
    std::cerr << "fake_powershell: FAKE_POWERSHELL_DIR is not set\r\n";
    return 99;
  }
  const int status = Fake(dir).run(args);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
