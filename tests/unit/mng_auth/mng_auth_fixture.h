#pragma once
// A scratch installation directory for QARO_MNG_AUTH runs inside the test
// process: inf\ with the cipher's settings, QARO_WATCH_PATH_MG pointing at it,
// and the working directory put back after each run.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_environment.h"
#include "support/scoped_time_scale.h"
#include "support/scratch_dir.h"

namespace qaro_test {

// The cipher's test key; the texts below are what the openssl tool gives:
//   printf '%s' PASSWORD | openssl enc -aes-256-cbc -K <key> -iv <iv> | xxd -p
constexpr const char* kTestSettings =
    "CIPHER_KEY=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\r\n"
    "CIPHER_IV=f0e0d0c0b0a090807060504030201000\r\n";
constexpr const char* kEncryptedA = "b4ee325eecf4eeee26c9991d9c0ea97d";          // "a"
constexpr const char* kEncryptedPassword = "3a8664275795e2cd5afaf5cba5861b27";  // "P@ssw0rd!"
constexpr const char* kEncryptedJapanese = "5a2d945ad68ee310e8a2d3dd6a7270ea";  // "パスワード"

struct RunResult {
  int exitCode = -1;
  std::string output;
};

class MngAuthTest : public ::testing::Test {
 protected:
  MngAuthTest();
  ~MngAuthTest() override;

  // Runs QARO_MNG_AUTH with the arguments (the program name is added) and the
  // text on standard input.
  RunResult run(const std::vector<std::string>& args, const std::string& input = std::string());

  std::string authFile() const { return install_.file("inf/qaroauth.txt"); }
  std::string readAuthFile() const { return readWholeFile(authFile()); }
  void writeAuthFile(const std::string& content) const { writeWholeFile(authFile(), content); }
  bool authFileExists() const;
  const ScratchDir& install() const { return install_; }

 private:
  ScratchDir install_;
  ScratchDir locks_;
  std::string previousDirectory_;
  ScopedEnvironment installPath_;
  // The POSIX stand-in's lock files: private to this test, so parallel test
  // programs do not wait for each other's AUTHTXT.
  ScopedEnvironment lockDirectory_;
  // A test of the ten-second AUTHTXT wait never waits ten real seconds.
  ScopedTimeScale timeScale_{100};
};

// A credential file in the written form (indent 4, CR LF) from entries of
// {ipadrs, passwd, user}.
struct Entry {
  std::string ipadrs;
  std::string passwd;
  std::string user;  // as it appears in the file, JSON escapes included
};
std::string writtenForm(const std::vector<Entry>& entries);

}  // namespace qaro_test
