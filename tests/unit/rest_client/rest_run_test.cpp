// Whole runs against a scripted stream: judgement, output and the refusals.
#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "plat/clock.h"
#include "plat/fs.h"
#include "rest_client/rest_run.h"
#include "support/scratch_dir.h"

namespace rest {
namespace {

// A peer that answers with fixed bytes, then ends as told.
struct Script {
  // Bytes handed out by readSome in order, split across as many reads as the caller's buffer size
  // needs.
  std::string answer;
  // Status every read returns once the whole answer has been handed out; Closed stands for a peer
  // that ends cleanly.
  plat::NetStatus end = plat::NetStatus::Closed;
  // When not Ok, the fixture's connector returns this status and never creates a stream.
  plat::NetStatus connect = plat::NetStatus::Ok;
};

// Stream double that appends every write to the fixture's sent_ text, so tests can inspect the
// request, and replays the script's answer on reads.
class ScriptedStream : public plat::NetStream {
 public:
  // Both are held by reference, so the Script and the sent string must outlive the stream; the
  // fixture members script_ and sent_ do.
  ScriptedStream(const Script& script, std::string& sent) : script_(script), sent_(sent) {}
  plat::NetStatus writeAll(const char* data, size_t size) override {
    sent_.append(data, size);
    return plat::NetStatus::Ok;
  }
  // While bytes remain it returns Ok with up to size of them; after that every call returns
  // script_.end and leaves received untouched. Example: a 10-byte answer read with size 4 gives 4,
  // 4 and 2 bytes, then the end status.
  plat::NetStatus readSome(char* data, size_t size, size_t& received) override {
    if (offset_ >= script_.answer.size()) return script_.end;
    received = std::min(size, script_.answer.size() - offset_);
    script_.answer.copy(data, received, offset_);
    offset_ += received;
    return plat::NetStatus::Ok;
  }

 private:
  // A reference, so reads see the fixture's Script as it is when they happen.
  const Script& script_;
  std::string& sent_;
  // Next unread byte of the answer; each new stream starts at 0, so every connection replays the
  // whole answer.
  size_t offset_ = 0;
};

class RestRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(plat::makeDirectories(scratch_.file("inf")), 0);
    // A password is configured by default so login runs can build their body; RefusalsSendNothing
    // clears it to check the refusal.
    settings_.accountPassword = "Abcdefgh12345678";
    settings_.hasAccountPassword = true;
  }

  // Clears the captured output, request text and connected flag so that each call inside a loop is
  // judged on its own. It then builds a RunContext from a connector that records its options, and
  // a settings loader that copies settings_, so edits a test makes to settings_ before calling
  // take effect.
  int run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    sent_.clear();
    connected_ = false;
    RunContext context{
        [this](const plat::NetConnectOptions& options, std::unique_ptr<plat::NetStream>& stream, std::string&) {
          connected_ = true;
          options_ = options;
          // A failing connect returns before any stream is made, leaving the stream empty.
          if (script_.connect != plat::NetStatus::Ok) return script_.connect;
          stream.reset(new ScriptedStream(script_, sent_));
          return plat::NetStatus::Ok;
        },
        [this](com::InstallSettings& settings) {
          settings = settings_;
          // Returning 0 reports that the settings loaded.
          return 0;
        },
        out_, err_};
    // Each run starts with an empty record; the hook logs every path and content it is given, then
    // does the real write so the files can be read and stat'ed afterwards.
    writes_.clear();
    context.writeFile = [this](const std::string& path, const std::string& content) {
      writes_.push_back({path, content});
      return plat::writeFileWhole(path, content);
    };
    // The program name is word zero, ahead of the test's arguments.
    std::vector<std::string> words = {"mgr_rest_collect"};
    words.insert(words.end(), args.begin(), args.end());
    return runRestCollect(words, context);
  }

  // Builds a complete HTTP/1.1 answer whose Content-Length is the body's byte count, e.g.
  // answer("200 OK", "12") ends "Content-Length: 2\r\n\r\n12".
  static std::string answer(const std::string& statusLine, const std::string& body) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  static std::string fileText(const std::string& path) {
    std::string content;
    // A file that cannot be read yields "<missing>", which compares unequal to any expected text
    // instead of aborting the test.
    return plat::readFile(path, content) == 0 ? content : "<missing>";
  }

  qaro_test::ScratchDir scratch_;
  qaro_test::ScopedWorkingDirectory cwd_{scratch_.path()};
  com::InstallSettings settings_;
  Script script_;
  std::ostringstream out_, err_;
  std::string sent_;
  bool connected_ = false;
  plat::NetConnectOptions options_;
  std::vector<std::pair<std::string, std::string>> writes_;  // path and content of each file written
};

TEST_F(RestRunTest, Judgement) {
  // Each case gives the full answer, the expected exit status and the exact standard output.
  // Output uses CRLF and four-space indentation. A non-2xx status exits 1 and prints only
  // statusCode. An errorCode that is a nonzero number, a string or null exits 2 and prints
  // errorCode, errorMessage (null when absent) and statusCode. An errorCode of 0, 0.0 or false
  // keeps the whole object and exits 0. Arrays and scalars are printed as they are, and a body
  // that is empty, not JSON or cut short prints null.
  const struct {
    const char* name;
    std::string answer;
    int exit;
    const char* printed;
  } cases[] = {
      {"good object", answer("200 OK", "{\"sessionId\":\"S1\"}"), 0, "{\r\n    \"sessionId\": \"S1\"\r\n}\r\n"},
      {"empty body", answer("200 OK", ""), 0, "null\r\n"},
      {"not JSON", answer("200 OK", "<html>"), 0, "null\r\n"},
      {"404 with its own errorCode", answer("404 Not Found", "{\"errorCode\":7}"), 1,
       "{\r\n    \"statusCode\": 404\r\n}\r\n"},
      {"302 not followed", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", 1,
       "{\r\n    \"statusCode\": 302\r\n}\r\n"},
      {"errorCode 0 kept whole", answer("200 OK", "{\"errorCode\":0,\"errorMessage\":\"fine\"}"), 0,
       "{\r\n    \"errorCode\": 0,\r\n    \"errorMessage\": \"fine\"\r\n}\r\n"},
      {"errorCode 0.0", answer("200 OK", "{\"errorCode\":0.0}"), 0, "{\r\n    \"errorCode\": 0.0\r\n}\r\n"},
      {"errorCode false", answer("200 OK", "{\"errorCode\":false}"), 0, "{\r\n    \"errorCode\": false\r\n}\r\n"},
      {"errorCode text 0", answer("200 OK", "{\"errorCode\":\"0\",\"errorMessage\":\"m\"}"), 2,
       "{\r\n    \"errorCode\": \"0\",\r\n    \"errorMessage\": \"m\",\r\n    \"statusCode\": 200\r\n}\r\n"},
      {"errorCode 5", answer("200 OK", "{\"errorCode\":5,\"errorMessage\":\"busy\",\"x\":1}"), 2,
       "{\r\n    \"errorCode\": 5,\r\n    \"errorMessage\": \"busy\",\r\n    \"statusCode\": 200\r\n}\r\n"},
      {"errorCode null", answer("200 OK", "{\"errorCode\":null}"), 2,
       "{\r\n    \"errorCode\": null,\r\n    \"errorMessage\": null,\r\n    \"statusCode\": 200\r\n}\r\n"},
      {"array", answer("200 OK", "[{\"errorCode\":1}]"), 0,
       "[\r\n    {\r\n        \"errorCode\": 1\r\n    }\r\n]\r\n"},
      {"text", answer("200 OK", "\"x\""), 0, "\"x\"\r\n"},
      {"number", answer("200 OK", "12"), 0, "12\r\n"},
      {"truth value", answer("200 OK", "true"), 0, "true\r\n"},
      {"cut body prints null", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":1}", 0, "null\r\n"},
      {"repeated errorCode, the last 0", answer("200 OK", "{\"errorCode\":5,\"errorMessage\":\"m\",\"errorCode\":0}"), 0,
       "{\r\n    \"errorCode\": 0,\r\n    \"errorMessage\": \"m\"\r\n}\r\n"},
      {"repeated errorCode, the last 5", answer("200 OK", "{\"errorCode\":0,\"errorCode\":5,\"errorMessage\":[{}]}"), 2,
       "{\r\n    \"errorCode\": 5,\r\n    \"errorMessage\": [\r\n        {}\r\n    ],\r\n    \"statusCode\": 200\r\n}\r\n"},
      {"nested 600 deep", answer("200 OK", std::string(600, '[') + std::string(600, ']')), 0, nullptr},
      {"to the close", "HTTP/1.1 200 OK\r\n\r\n[1]", 0, "[\r\n    1\r\n]\r\n"},
  };
  // Every case runs list on port 8080 with the third word "0", which RequestValues shows selects
  // plain HTTP, and session S.
  for (const auto& c : cases) {
    // Only the answer is set; the stream ends Closed and connecting succeeds.
    script_ = Script{c.answer};
    EXPECT_EQ(run({"list", "8080", "0", "S"}), c.exit) << c.name;
    // A null printed field marks the 600-deep case, whose output is too long to spell out; only
    // its opening is checked, since rfind at position 0 tests for a prefix.
    if (c.printed != nullptr) {
      EXPECT_EQ(out_.str(), c.printed) << c.name;
    } else {
      EXPECT_EQ(out_.str().rfind("[\r\n    [\r\n", 0), 0u) << c.name;
    }
    // No case writes to standard error; the judgement goes to standard output only.
    EXPECT_EQ(err_.str(), "") << c.name;
  }
}

TEST_F(RestRunTest, TransportFailuresPrintOneLine) {
  // Each script fails the exchange in a different way: connect failure, trust failure, timeout, a
  // close with nothing sent, headers cut off, two Content-Length headers, a declared length over
  // the cap, a signed length, and a space before the colon.
  const Script scripts[] = {
      {"", plat::NetStatus::Closed, plat::NetStatus::Failed},
      {"", plat::NetStatus::Closed, plat::NetStatus::TrustFailed},
      {"", plat::NetStatus::TimedOut},
      {"", plat::NetStatus::Closed},
      {"HTTP/1.1 200 OK\r\nContent-Le", plat::NetStatus::Failed},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nnull"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: +4\r\n\r\nnull"},
      {"HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\nnull"},
      // A body to the close, over TLS without close_notify: maybe cut short.
      {"HTTP/1.1 200 OK\r\n\r\n[1]", plat::NetStatus::Truncated},
  };
  for (const Script& script : scripts) {
    script_ = script;
    EXPECT_EQ(run({"list", "8080", "0", "S"}), 1);
    const std::string printed = out_.str();
    // The failure is a single line: the only CRLF is the last two characters, and no '[' shows
    // that no JSON was printed.
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed.find("\r\n"), printed.size() - 2) << printed;
    EXPECT_EQ(printed.find('['), std::string::npos) << printed;
  }
  // A body framed by its length is whole before the stream ends, however it ends.
  script_ = Script{answer("200 OK", "[1]"), plat::NetStatus::Truncated};
  // The Truncated end does not matter here, because all 3 bytes that Content-Length announced
  // arrived before it.
  EXPECT_EQ(run({"list", "8080", "0", "S"}), 0);
  EXPECT_EQ(out_.str(), "[\r\n    1\r\n]\r\n");
}

TEST_F(RestRunTest, RequestValues) {
  script_ = Script{answer("200 OK", "{}")};
  settings_.serverCertFile = "inf\\server.pem";
  // With the third word "1" the connection uses TLS, and the configured certificate path is passed
  // through nativePath; the session word is given but the test checks that login sends no Cookie
  // header.
  ASSERT_EQ(run({"login", "8443", "1", "ignored"}), 0);
  EXPECT_EQ(options_.trustAnchorFile, plat::nativePath("inf\\server.pem"));
  EXPECT_EQ(options_.host, "localhost");
  EXPECT_EQ(options_.port, "8443");
  EXPECT_TRUE(options_.useTls);
  EXPECT_EQ(sent_.find("Cookie"), std::string::npos);
  // The login body carries the fixed user name and the configured password.
  EXPECT_NE(sent_.find("\r\n\r\n{\"user\": \"TELVARRESTADMIN\", \"password\": \"Abcdefgh12345678\"}"),
            std::string::npos);
  // With no certificate configured and the third word "0", logout takes the plain path.
  settings_.serverCertFile = "";
  // Taken before the run, so it is a safe lower bound for the deadline's floor.
  const uint64_t before = plat::monotonicMs();
  ASSERT_EQ(run({"logout", "", "0", ""}), 0);
  // An empty port word falls back to 80.
  EXPECT_EQ(options_.port, "80");
  EXPECT_FALSE(options_.useTls);
  // The first 50 bytes cover the method, path, HTTP version and the start of the Host header.
  EXPECT_EQ(sent_.substr(0, 50), "DELETE /plaxor/api/login-session HTTP/1.1\r\nHost: l");
  // The whole exchange has its deadline: 300 seconds, or less on a shortened
  // clock, never under its floor of 30.
  EXPECT_GE(options_.deadlineMs, before + 30000);
  EXPECT_LE(options_.deadlineMs, plat::monotonicMs() + 300000);
  // An empty session still sends a Cookie header with an empty JSESSIONID, and the logout body is
  // the text null.
  EXPECT_NE(sent_.find("\r\nCookie: JSESSIONID=\r\n\r\nnull"), std::string::npos);
}

TEST_F(RestRunTest, RefusalsSendNothing) {
  script_ = Script{answer("200 OK", "{}")};
  // Each case should be refused before any connection. toStdout tells which stream gets the
  // refusal: standard error for the session with CR LF, the ".." guid and the non-numeric port;
  // standard output for the setting with a space, the non-ASCII setting and HTTPS without a
  // certificate.
  const struct {
    std::vector<std::string> args;
    bool toStdout;
  } cases[] = {
      {{"list", "8080", "0", "S\r\nX: 1"}, false},
      {{"res-cpu_result", "8080", "0", "S", "..", "J", "T", "1"}, false},
      {{"list", "80a", "0", "S"}, false},
      {{"settings", "8080", "0", "S", "a b"}, true},
      {{"settings", "8080", "0", "S", "\xC3\xA9"}, true},
      {{"list", "8443", "1", "S"}, true},  // HTTPS without a certificate configured
  };
  // Cleared so that the HTTPS case has no certificate to use.
  settings_.serverCertFile = "";
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), 1) << c.args[0];
    EXPECT_FALSE(connected_) << c.args[4];
    // Exactly one of the two streams carries text, the one the case names.
    EXPECT_EQ(out_.str().empty(), !c.toStdout) << out_.str();
    EXPECT_EQ(err_.str().empty(), c.toStdout) << err_.str();
  }
  // The refused res-cpu_result run made no temp directory.
  EXPECT_FALSE(plat::pathExists("temp"));
  settings_.hasAccountPassword = false;
  settings_.accountPassword.clear();
  // Without a configured password, login is refused on standard error before connecting, naming
  // the password but never showing the earlier one.
  EXPECT_EQ(run({"login", "8080", "0"}), 1);
  EXPECT_FALSE(connected_);
  EXPECT_NE(err_.str().find("password"), std::string::npos);
  EXPECT_EQ(err_.str().find("Abcdefgh"), std::string::npos);
}

TEST_F(RestRunTest, ResultFiles) {
  // The body's keys are out of order and hold a non-ASCII character, to check the file's sorting
  // and escaping.
  script_ = Script{answer("200 OK", "{\"b\":1,\"a\":\"\xC3\xA9\"}")};
  // A result run takes guid, job, time and number words and writes a file instead of printing, so
  // standard output stays empty.
  ASSERT_EQ(run({"res-cpu_result", "8080", "0", "S", "G1", "J1", "202401011200", "2"}), 0);
  EXPECT_EQ(out_.str(), "");
  // The job word goes into the request path.
  EXPECT_EQ(sent_.substr(0, 62), "GET /plaxor/api/components/server/resources/cpu/J1/result HTTP");
  EXPECT_EQ(fileText("temp/G1/res-cpu_202401011200_2_esxi.log"), "{\r\n    \"a\": \"\\u00e9\",\r\n    \"b\": 1\r\n}");

  // A second run rewrites the file, it does not append.
  script_ = Script{answer("500 Internal Server Error", "{\"errorCode\":3}")};
  ASSERT_EQ(run({"res-cpu_result", "8080", "0", "S", "G1", "J1", "202401011200", "2"}), 1);
  // The failed exchange's reduced object replaces the earlier content entirely.
  EXPECT_EQ(fileText("temp/G1/res-cpu_202401011200_2_esxi.log"), "{\r\n    \"statusCode\": 500\r\n}");

  script_ = Script{answer("200 OK", "")};
  ASSERT_EQ(run({"log-sel_result", "8080", "0", "S", "G1", "J2", "T", "1"}), 0);
  // log-sel results go under curr rather than temp, and an empty body is stored as null.
  EXPECT_EQ(fileText("curr/G1/log-sel_T_1_esxi.log"), "null");

  script_ = Script{answer("200 OK", "{\"errorCode\":9,\"errorMessage\":\"no\"}")};
  // info-fru's sixth word is appended to the fru path as a query string; errorCode 9 exits 2, yet
  // the reduced object is still written.
  ASSERT_EQ(run({"info-fru", "8080", "0", "S", "G2", "fruid=1", "T", "1"}), 2);
  EXPECT_NE(sent_.find("GET /plaxor/api/components/server/fru/G2?fruid=1 HTTP/1.1"), std::string::npos);
  EXPECT_EQ(fileText("curr/G2/info-fru_T_1_esxi.log"),
            "{\r\n    \"errorCode\": 9,\r\n    \"errorMessage\": \"no\",\r\n    \"statusCode\": 200\r\n}");
  // info-fru leaves no info-mem copy; the next test shows the kind that does.
  EXPECT_FALSE(plat::pathExists("curr/G2/info-mem_T_1_esxi.log"));
}

// The copy is written from the text that made the result file, never read
// back from it, and gets the result file's time.
TEST_F(RestRunTest, ModelNameLeavesAnInfoMemCopy) {
  script_ = Script{answer("200 OK", "{\"model\":\"X1\"}")};
  ASSERT_EQ(run({"info-model-name", "8080", "0", "S", "G3", "T", "1"}), 0);
  const std::string original = "curr/G3/info-model-name_T_1_esxi.log";
  const std::string copy = "curr/G3/info-mem_T_1_esxi.log";
  const std::string text = "{\r\n    \"model\": \"X1\"\r\n}";
  // The hook receives backslash-separated paths: the result file first, then the copy, with
  // identical text.
  EXPECT_EQ(writes_, (std::vector<std::pair<std::string, std::string>>{
                         {"curr\\G3\\info-model-name_T_1_esxi.log", text}, {"curr\\G3\\info-mem_T_1_esxi.log", text}}));
  EXPECT_EQ(fileText(original), text);
  EXPECT_EQ(fileText(copy), text);
  plat::DirEntry a, b;
  ASSERT_EQ(plat::statPath(original, a), 0);
  ASSERT_EQ(plat::statPath(copy, b), 0);
  // Equal modification times show that the copy was given the result file's time.
  EXPECT_EQ(a.mtime, b.mtime);
}

// A run that writes a result file first removes staged result files that a
// killed run left behind an hour or more ago; the other kinds leave them.
TEST_F(RestRunTest, ResultRunsRemoveStaleStagedResults) {
  // Its writer's id (0x7FFFFFF0) is one that no system hands out: a low one
  // could belong to a running process, whose copy is kept whatever its age.
  const std::string stale = ".staging/.qaro-2147483632-0-log-sel_T_7_esxi.log";
  ASSERT_EQ(plat::makeDirectories(".staging"), 0);
  qaro_test::writeWholeFile(scratch_.file(stale), "[0,0,");
  // unixTimeNs is divided by 10^9 to get seconds, and two hours are subtracted, making the file
  // older than the one-hour limit.
  ASSERT_EQ(plat::setModificationTime(stale, plat::unixTimeNs() / 1000000000 - 2 * 3600), 0);
  script_ = Script{answer("200 OK", "{}")};
  ASSERT_EQ(run({"list", "8080", "0", "S"}), 0);
  // A list run writes no result file, so it leaves the stale file alone.
  EXPECT_TRUE(plat::pathExists(stale));
  ASSERT_EQ(run({"log-sel_result", "8080", "0", "S", "G12", "J", "T", "7"}), 0);
  // The log-sel_result run removes it and writes its own result normally.
  EXPECT_FALSE(plat::pathExists(stale));
  EXPECT_EQ(fileText("curr/G12/log-sel_T_7_esxi.log"), "{}");
}

TEST_F(RestRunTest, CutResultIsAFailureNotNull) {
  // Each script ends before the body is whole: a Content-Length of 100 with 7 bytes sent, ending
  // Closed or TimedOut, and a chunked body with no terminating chunk that ends Failed.
  const Script scripts[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}", plat::NetStatus::Closed},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}", plat::NetStatus::TimedOut},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":", plat::NetStatus::Failed},
  };
  for (const Script& script : scripts) {
    script_ = script;
    // Unlike the printed case in Judgement, where a cut body gives null and exit 0, a result run
    // treats the cut as a failure.
    EXPECT_EQ(run({"log-iml_result", "8080", "0", "S", "G4", "J", "T", "1"}), 1);
    // The guid directory is made, but no result file is left in it, and a line goes to standard
    // output.
    EXPECT_TRUE(plat::isDirectory("curr/G4"));
    EXPECT_FALSE(plat::pathExists("curr/G4/log-iml_T_1_esxi.log"));
    EXPECT_FALSE(out_.str().empty());
  }
}

// Answers too large to handle end the run as a failed exchange: a line on
// standard output, exit status 1, no result file.
TEST_F(RestRunTest, TooLargeAnswersAreFailures) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"body over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n[0"},
      {"body over the cap, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n[0"},
      // 20000 levels are 40 kB of answer and 1.6 GB of indented text.
      {"text over its limit", answer("200 OK", std::string(20000, '[') + std::string(20000, ']'))},
  };
  for (const auto& c : cases) {
    script_ = Script{c.answer};
    // Each case should give exit 1, one CRLF-terminated line on standard output, nothing on
    // standard error, the directory made and no file.
    EXPECT_EQ(run({"log-sel_result", "8080", "0", "S", "G8", "J", "T", "1"}), 1) << c.name;
    const std::string printed = out_.str();
    ASSERT_GE(printed.size(), 2u) << c.name;
    EXPECT_EQ(printed.find("\r\n"), printed.size() - 2) << printed;
    EXPECT_EQ(err_.str(), "") << c.name;
    EXPECT_TRUE(plat::isDirectory("curr/G8"));
    EXPECT_FALSE(plat::pathExists("curr/G8/log-sel_T_1_esxi.log")) << c.name;
  }
}

// However far the run got, running out of memory ends it with one line
// that says truly what was written.
TEST_F(RestRunTest, RunningOutOfMemoryIsAFailureNotAnAbort) {
  // Where the injected bad_alloc is thrown: in the connector, on entry to the first write, after
  // the first write has reached disk, or on entry to the second write.
  enum class Where { Connecting, InFirstWrite, AfterFirstWrite, InSecondWrite };
  const struct {
    const char* name;
    std::vector<std::string> args;
    Where where;
    const char* line;
    const char* written;
  } cases[] = {
      {"connecting", {"log-sel_result", "8080", "0", "S", "G9", "J", "T", "1"}, Where::Connecting,
       "mgr_rest_collect ran out of memory; nothing was written\r\n", nullptr},
      {"in the result file's write", {"log-sel_result", "8080", "0", "S", "G9", "J", "T", "2"}, Where::InFirstWrite,
       "mgr_rest_collect ran out of memory while writing curr\\G9\\log-sel_T_2_esxi.log (written whole or not at "
       "all)\r\n",
       nullptr},
      {"at the end of the result file's write", {"log-sel_result", "8080", "0", "S", "G9", "J", "T", "3"},
       Where::AfterFirstWrite,
       "mgr_rest_collect ran out of memory while writing curr\\G9\\log-sel_T_3_esxi.log (written whole or not at "
       "all)\r\n",
       "curr\\G9\\log-sel_T_3_esxi.log"},
      {"in the info-mem copy", {"info-model-name", "8080", "0", "S", "G10", "T", "1"}, Where::InSecondWrite,
       "mgr_rest_collect ran out of memory after writing curr\\G10\\info-model-name_T_1_esxi.log, while writing "
       "curr\\G10\\info-mem_T_1_esxi.log (written whole or not at all)\r\n",
       "curr\\G10\\info-model-name_T_1_esxi.log"},
  };
  for (const auto& c : cases) {
    script_ = Script{answer("200 OK", "{}")};
    // run() is bypassed here, so standard output is cleared by hand.
    out_.str("");
    // writes counts calls to the hook; written lists only the paths that actually reached disk.
    int writes = 0;
    std::vector<std::string> written;
    RunContext context{[&](const plat::NetConnectOptions&, std::unique_ptr<plat::NetStream>& stream, std::string&) {
                         if (c.where == Where::Connecting) throw std::bad_alloc();
                         stream.reset(new ScriptedStream(script_, sent_));
                         return plat::NetStatus::Ok;
                       },
                       [](com::InstallSettings&) { return 0; }, out_, err_};
    context.writeFile = [&](const std::string& path, const std::string& content) {
      ++writes;
      // Throwing on entry means nothing reaches disk for that call.
      if ((writes == 1 && c.where == Where::InFirstWrite) || (writes == 2 && c.where == Where::InSecondWrite)) {
        throw std::bad_alloc();
      }
      const int status = plat::writeFileWhole(path, content);
      written.push_back(path);
      // The file is already whole on disk when this throws, and the expected line still names it
      // as being written.
      if (writes == 1 && c.where == Where::AfterFirstWrite) throw std::bad_alloc();
      return status;
    };
    std::vector<std::string> words = {"mgr_rest_collect"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runRestCollect(words, context), 1) << c.name;
    EXPECT_EQ(out_.str(), c.line) << c.name;
    // No path is expected on disk when the case's written field is null.
    EXPECT_EQ(written, c.written == nullptr ? std::vector<std::string>() : std::vector<std::string>{c.written})
        << c.name;
    if (c.written != nullptr) {
      EXPECT_EQ(fileText(c.written), "{}") << c.name;
    }
    // G10 is used only by the info-mem case, which throws before the copy is written, so the copy
    // never appears.
    EXPECT_FALSE(plat::pathExists("curr/G10/info-mem_T_1_esxi.log")) << c.name;
  }
}

TEST_F(RestRunTest, DirectoryTroubles) {
  // A file where the guid directory should be: no errno line, the write fails.
  ASSERT_EQ(plat::makeDirectories("temp"), 0);
  // A plain file named G5 stands where the guid directory must go.
  ASSERT_EQ(plat::writeFileWhole("temp/G5", "x"), 0);
  script_ = Script{answer("200 OK", "{}")};
  EXPECT_EQ(run({"res-mem_result", "8080", "0", "S", "G5", "J", "T", "1"}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_FALSE(err_.str().empty());

  // A file where curr should be: the errno line names the level that failed.
  ASSERT_EQ(plat::writeFileWhole("curr", "x"), 0);
  EXPECT_EQ(run({"log-sel_result", "8080", "0", "S", "G6", "J", "T", "1"}), 1);
  // The line starts with errno= and names curr\G6 as the filename.
  EXPECT_EQ(out_.str().rfind("errno=", 0), 0u) << out_.str();
  EXPECT_NE(out_.str().find(" filename=curr\\G6\r\n"), std::string::npos) << out_.str();
  // The connection was made, so the request ran before the directory failed.
  EXPECT_TRUE(connected_);

  // The port is judged after the directory is made.
  EXPECT_EQ(run({"res-net_result", "x", "0", "S", "G7", "J", "T", "1"}), 1);
  EXPECT_FALSE(connected_);
  EXPECT_TRUE(plat::isDirectory("temp/G7"));
}

}  // namespace
}  // namespace rest
