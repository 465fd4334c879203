#pragma once
// A scratch installation directory for QARO_WATCH_PS's steps, made the
// working directory: inf\ with the cipher's test key, temp\, the run log at
// TRACE, and lock files of its own for the POSIX stand-in of the named
// semaphores (AUTHTXT).
#include <filesystem>
#include <string>
#include <vector>

#include "common/crypt_util.h"
#include "common/run_log_capture.h"
#include "plat/environment.h"
#include "support/scratch_dir.h"

namespace qaro_test {

constexpr const char* kTestCipherKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr const char* kTestCipherIv = "f0e0d0c0b0a090807060504030201000";

class PsTestInstall {
 public:
  PsTestInstall() : cwd_(dir_.path()) {
    std::filesystem::create_directories("inf");
    std::filesystem::create_directories("temp");
    writeWholeFile("inf/qaro_settings.ini",
                   std::string("CIPHER_KEY=") + kTestCipherKey + "\r\nCIPHER_IV=" + kTestCipherIv + "\r\n");
    plat::setEnvironment("QARO_LOCK_DIR", locks_.path());
  }
  ~PsTestInstall() { plat::unsetEnvironment("QARO_LOCK_DIR"); }
  PsTestInstall(const PsTestInstall&) = delete;
  PsTestInstall& operator=(const PsTestInstall&) = delete;

  // The password as QARO_MNG_AUTH stores it under the test key.
  static std::string encrypted(const std::string& password) {
    com::CipherKey key;
    com::parseCipherKey(kTestCipherKey, kTestCipherIv, key);
    std::string text;
    com::ComCryptUtil::qaroEncrypt(key, password, text);
    return text;
  }

  // "LEVEL message" per line written so far.
  std::vector<std::string> lines() const { return log_.lines(); }
  bool logged(const std::string& levelAndMessage) const { return log_.contains(levelAndMessage); }
  // Lines of the run log that begin with text.
  std::vector<std::string> linesStartingWith(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : log_.lines()) {
      if (line.compare(0, text.size(), text) == 0) found.push_back(line);
    }
    return found;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
  ScratchDir locks_;
  ScopedWorkingDirectory cwd_;
  RunLogCapture log_;
};

// "func: <name> ThreadId = <this thread's id>"
inline std::string threadTag(const std::string& function) {
  return "func: " + function + " ThreadId = " + std::to_string(plat::currentThreadId());
}

}  // namespace qaro_test
