/*
 * Builds a PowerShell run from a template. Each add call records a placeholder together with the
 * text it stands for in the script and in the logged copy. fill replaces placeholders in one
 * left-to-right pass, taking at each position the first slot in add order that matches. User names
 * and passwords go into the child's environment and are referenced as $env: variables. toCommand
 * refuses to build a command when any added value held a NUL or was not strict UTF-8. The program
 * path comes from the system directory unless a test has set one under the mutex.
 */
#include "common/ps_script.h"

#include <mutex>

#include "common/ps_encoding.h"
#include "plat/system_dir.h"
#include "plat/utf8.h"

namespace com {

namespace {

// Allocated once and never freed, so the mutex stays usable in calls made while static objects are
// being destroyed.
std::mutex& programMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The override is guarded by programMutex and read or written only while that lock is held.
std::string& programForTest() {
  static auto* program = new std::string;
  return *program;
}

bool usableValue(const std::string& value) {
  return value.find('\0') == std::string::npos && plat::isStrictUtf8(value);
}

}  // namespace

PsScript& PsScript::add(const std::string& placeholder, std::string text, std::string shown,
                        const std::string& value) {
  // Once it is false, valuesUsable_ stays false for every later add.
  valuesUsable_ = valuesUsable_ && usableValue(value);
  slots_.push_back(Slot{placeholder, std::move(text), std::move(shown)});
  return *this;
}

PsScript& PsScript::literal(const std::string& placeholder, const std::string& value) {
  const std::string quoted = quotePsLiteral(value);
  return add(placeholder, quoted, quoted, value);
}

PsScript& PsScript::address(const std::string& placeholder, const std::string& value) {
  return add(placeholder, quotePsLiteral(value), kMaskedText, value);
}

PsScript& PsScript::user(const std::string& placeholder, const std::string& value) {
  environment_.push_back({kPsUserVariable, value});
  return add(placeholder, std::string("$env:") + kPsUserVariable, kMaskedText, value);
}

PsScript& PsScript::password(const std::string& placeholder, const std::string& value) {
  environment_.push_back({kPsPasswordVariable, value});
  return add(placeholder, std::string("$env:") + kPsPasswordVariable, kMaskedText, value);
}

std::string PsScript::fill(bool shown) const {
  std::string out;
  for (size_t i = 0; i < template_.size();) {
    const Slot* match = nullptr;
    for (const Slot& slot : slots_) {
      // Slots are tried in add order, so when one placeholder is a prefix of another, the one
      // added first wins; an empty placeholder never matches.
      if (!slot.placeholder.empty() && template_.compare(i, slot.placeholder.size(), slot.placeholder) == 0) {
        match = &slot;
        break;
      }
    }
    if (match == nullptr) {
      out += template_[i++];
      continue;
    }
    out += shown ? match->shown : match->text;
    // Jumping past the placeholder means the inserted text is never scanned for placeholders.
    i += match->placeholder.size();
  }
  return out;
}

bool PsScript::toCommand(ChildCommand& command) const {
  std::string encoded;
  if (!valuesUsable_ || !encodePsCommand(script(), encoded)) return false;
  // The script reaches PowerShell only as the base64 argument, so no character of it appears raw
  // on the command line.
  command.command = plat::Command{powerShellProgram(), {"-NoProfile", "-NonInteractive", "-EncodedCommand", encoded}};
  command.environment = environment_;
  command.shown = shownScript();
  return true;
}

std::string powerShellProgram() {
  {
    std::lock_guard<std::mutex> lock(programMutex());
    // The lock covers only the read of the test override; the system directory lookup runs without
    // it.
    if (!programForTest().empty()) return programForTest();
  }
  std::string directory;
  // A failed lookup gives an empty path rather than a bare program name that a search could
  // resolve.
  if (!plat::systemDirectory(directory)) return std::string();
  return directory + "\\WindowsPowerShell\\v1.0\\powershell.exe";
}

void setPowerShellProgramForTest(const std::string& program) {
  std::lock_guard<std::mutex> lock(programMutex());
  programForTest() = program;
}

}  // namespace com
