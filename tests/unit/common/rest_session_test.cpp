/*
 * Tests login, logout and the way REST commands are logged. loginPlaxorSm must leave gSessionId
 * set only when the client answers with a non-empty text sessionId. The command log must mask the
 * session argument by its position, and the value must reach the client unchanged as a single
 * argument. logoutPlaxorSm must start the client and return without waiting for it to finish.
 */
#include "common/rest_session.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/fake_rest_install.h"

namespace {

using qaro_test::countOf;
using qaro_test::FakeRestInstall;
using Args = std::vector<std::string>;

// gSessionId is cleared first, so the value checked afterwards can only have come from the answer.
// The login call carries no session argument.
TEST(RestLogin, KeepsTheSessionIdAndLogsTheCommand) {
  FakeRestInstall fake;
  com::gSessionId.clear();
  fake.on({"login"}, R"({"sessionId": "ABC-123"})");

  EXPECT_EQ(com::loginPlaxorSm(), 0);
  EXPECT_EQ(com::gSessionId, "ABC-123");
  EXPECT_EQ(fake.calls(), (std::vector<Args>{{"login", "8443", "1"}}));
  EXPECT_NE(fake.log().find("TRACE Execute \"bin\\rest\\mgr_rest_collect.exe login 8443 1\" command."),
            std::string::npos);
}

struct LoginFailure {
  const char* name;
  const char* out;
  int exit;
  std::vector<std::string> messages;
};

class RestLoginFailure : public ::testing::TestWithParam<LoginFailure> {};

// Every failure returns 1 and leaves the cleared gSessionId empty.
TEST_P(RestLoginFailure, FailsWithTheMessagesAndNoSession) {
  FakeRestInstall fake;
  com::gSessionId.clear();
  fake.on({"login"}, GetParam().out, GetParam().exit);

  EXPECT_EQ(com::loginPlaxorSm(), 1);
  EXPECT_EQ(com::gSessionId, "");
  const std::string log = fake.log();
  for (const std::string& message : GetParam().messages) EXPECT_NE(log.find("WARN " + message), std::string::npos) << message << "\n" << log;
}

// A null document, a missing sessionId and an object sessionId give "cannot get sessionId!!". A
// number gives a read error followed by "sessionId is empty!!". An array document fails before any
// key is read.
INSTANTIATE_TEST_SUITE_P(
    Answers, RestLoginFailure,
    ::testing::Values(
        LoginFailure{"ExitStatus2", R"({"errorCode": 5})", 2,
                     {R"(pipeCommandProcess(login) error!! ret = 2, cmdResult = {"errorCode": 5})"}},
        LoginFailure{"ExitStatus1", "", 1, {"pipeCommandProcess(login) error!! ret = 1, cmdResult = \n"}},
        LoginFailure{"NotJson", "Internal error", 0, {"json parse error may occured at login!! msg: "}},
        LoginFailure{"TextAfterObject", R"({"sessionId": "A"} trailing)", 0,
                     {"json parse error may occured at login!! msg: "}},
        LoginFailure{"Array", R"(["A"])", 0, {"loginPlaxorSmjson_main obj error!! msg: "}},
        LoginFailure{"Null", "null", 0, {"cannot get sessionId!!"}},
        LoginFailure{"NoSessionId", R"({"other": 1})", 0, {"cannot get sessionId!!"}},
        LoginFailure{"EmptyObjectSessionId", R"({"sessionId": {}})", 0, {"cannot get sessionId!!"}},
        LoginFailure{"NumberSessionId", R"({"sessionId": 42})", 0, {"json error!! msg: ", "sessionId is empty!!"}},
        LoginFailure{"EmptySessionId", R"({"sessionId": ""})", 0, {"sessionId is empty!!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "1" also appears as the https flag and inside "18443". The logged "list 18443 1 ****" shows that
// only the fourth argument was masked, not every occurrence of the text.
TEST(RestCommandLog, MasksTheSessionIdByPositionOnly) {
  FakeRestInstall fake;
  // A session id equal to the https flag and contained in the port.
  com::gSessionId = "1";
  com::gRestPort = "18443";
  fake.on({"list"}, R"({"components": [{"bmcIpAddress": "", "osIpAddress": "", "guid": "g"}]})");
  std::vector<com::ComponentInfo> components;

  EXPECT_EQ(com::getPlaxorSmComponents({"192.0.2.201"}, components), 0);
  EXPECT_EQ(fake.calls(), (std::vector<Args>{{"list", "18443", "1", "1"}}));
  const std::string log = fake.log();
  EXPECT_NE(log.find("Execute \"bin\\rest\\mgr_rest_collect.exe list 18443 1 ****\" command."), std::string::npos)
      << log;
}

// Space, quote and ampersand reach the fake as one argument, and no part of the value appears in
// the log.
TEST(RestCommandLog, PassesAnOddSessionIdAsOneArgumentAndNeverLogsIt) {
  FakeRestInstall fake;
  com::gSessionId = "a b\"c&d";
  fake.on({"list"}, R"({"components": [{"bmcIpAddress": "", "osIpAddress": "", "guid": "g"}]})");
  std::vector<com::ComponentInfo> components;

  EXPECT_EQ(com::getPlaxorSmComponents({"192.0.2.201"}, components), 0);
  EXPECT_EQ(fake.calls(), (std::vector<Args>{{"list", "8443", "1", "a b\"c&d"}}));
  const std::string log = fake.log();
  EXPECT_EQ(log.find("a b"), std::string::npos) << log;
  EXPECT_NE(log.find("list 8443 1 ****\" command."), std::string::npos) << log;
}

TEST(RestLogout, StartsDetachedAndDoesNotWait) {
  FakeRestInstall fake;
  // The fake logout takes about 3000 ms, so any call that waited for it would exceed the 2500 ms
  // bound below.
  fake.on({"logout"}, {qaro_test::FakeAnswer{"{}", 0, nullptr, 3000}});

  const auto start = std::chrono::steady_clock::now();
  com::logoutPlaxorSm();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(2500));

  // The client runs on by itself; wait until it has recorded its call.
  for (int i = 0; i < 200 && fake.calls().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fake.calls(), (std::vector<Args>{{"logout", "8443", "1", FakeRestInstall::kSession}}));
  // Logout leaves gSessionId as it was.
  EXPECT_EQ(com::gSessionId, FakeRestInstall::kSession);
  const std::string log = fake.log();
  EXPECT_NE(log.find("Execute \"bin\\rest\\mgr_rest_collect.exe logout 8443 1 ****\" command."), std::string::npos)
      << log;
  EXPECT_EQ(log.find(FakeRestInstall::kSession), std::string::npos) << log;
  // Let the client end before its directory goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
}

}  // namespace
