#pragma once
// A scratch installation directory whose bin/rest/mgr_rest_collect is the
// scripted stand-in (tests/fakes/fake_rest_client), made the working
// directory, with a run log at TRACE and a known REST session. The stand-in
// records every call's arguments and answers from the rules given here.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_dir.h"

namespace qaro_test {

struct FakeAnswer {
  std::string out;       // printed on standard output
  int exit = 0;
  nlohmann::json write;  // {"relative/path": "content"}, {1}..{9} and {kind} expanded
  int sleepMs = 0;
};

class FakeRestInstall {
 public:
  static constexpr const char* kPort = "8443";
  static constexpr const char* kSession = "SESSION-42";

  FakeRestInstall();
  ~FakeRestInstall();
  FakeRestInstall(const FakeRestInstall&) = delete;
  FakeRestInstall& operator=(const FakeRestInstall&) = delete;

  // Calls whose leading words are when ("*" any word) get answers in turn,
  // the last one again once they are used up. Earlier rules win.
  void on(const std::vector<std::string>& when, const std::vector<FakeAnswer>& answers);
  void on(const std::vector<std::string>& when, const std::string& out, int exit = 0) {
    on(when, {FakeAnswer{out, exit, nullptr, 0}});
  }

  // Every call's arguments, in order.
  std::vector<std::vector<std::string>> calls() const;
  // The run log, lines ending in LF on both builds.
  std::string log() const;
  const std::string& dir() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;
  ScopedWorkingDirectory cwd_;
  nlohmann::json rules_ = nlohmann::json::array();
  int savedLogLevel_;
};

// How many times needle occurs in text.
int countOf(const std::string& text, const std::string& needle);

}  // namespace qaro_test
