#include "mng_auth/mng_auth_fixture.h"

#include <filesystem>

#include "mng_auth/mng_auth.h"
#include "plat/environment.h"
#include "plat/fs.h"

namespace qaro_test {

MngAuthTest::MngAuthTest() : previousDirectory_(plat::currentDirectory()) {
  std::filesystem::create_directories(install_.file("inf"));
  writeWholeFile(install_.file("inf/qaro_settings.ini"), kTestSettings);
  plat::setEnvironment("QARO_WATCH_PATH_MG", install_.path());
  // The POSIX stand-in's lock files: private to this test, so parallel test
  // programs do not wait for each other's AUTHTXT.
  plat::setEnvironment("QARO_LOCK_DIR", locks_.path());
  // The clock reads its scale once per process: set before the first wait,
  // so a test of the ten-second AUTHTXT wait never waits ten real seconds,
  // whichever test of the program runs first.
  plat::setEnvironment("QARO_TIME_SCALE", "100");
}

MngAuthTest::~MngAuthTest() { plat::changeDirectory(previousDirectory_); }

RunResult MngAuthTest::run(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{"QARO_MNG_AUTH.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::istringstream in(input);
  std::ostringstream out;
  RunResult result;
  result.exitCode = mng_auth::runMngAuth(argv, in, out);
  result.output = out.str();
  plat::changeDirectory(previousDirectory_);
  return result;
}

bool MngAuthTest::authFileExists() const { return std::filesystem::exists(authFile()); }

std::string writtenForm(const std::vector<Entry>& entries) {
  if (entries.empty()) return "{\r\n    \"auth_list\": []\r\n}\r\n";
  std::string text = "{\r\n    \"auth_list\": [\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    text += "        {\r\n";
    text += "            \"ipadrs\": \"" + e.ipadrs + "\",\r\n";
    text += "            \"passwd\": \"" + e.passwd + "\",\r\n";
    text += "            \"user\": \"" + e.user + "\"\r\n";
    text += i + 1 < entries.size() ? "        },\r\n" : "        }\r\n";
  }
  text += "    ]\r\n}\r\n";
  return text;
}

}  // namespace qaro_test
