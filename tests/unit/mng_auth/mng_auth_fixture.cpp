/*
 * Defines the MngAuthTest fixture and writtenForm. The constructor records the working directory,
 * points QARO_WATCH_PATH_MG and QARO_LOCK_DIR at scratch directories, and writes the cipher
 * settings into inf. run calls mng_auth::runMngAuth in this process with captured streams, then
 * restores the directory.
 */
#include "mng_auth/mng_auth_fixture.h"

#include <filesystem>

#include "mng_auth/mng_auth.h"
#include "plat/fs.h"

namespace qaro_test {

MngAuthTest::MngAuthTest()
    : previousDirectory_(plat::currentDirectory()),
      installPath_("QARO_WATCH_PATH_MG", install_.path()),
      lockDirectory_("QARO_LOCK_DIR", locks_.path()) {
  std::filesystem::create_directories(install_.file("inf"));
  writeWholeFile(install_.file("inf/qaro_settings.ini"), kTestSettings);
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
  // The working directory is put back after every run, and again in the destructor, so no test
  // leaves another in the wrong place.
  plat::changeDirectory(previousDirectory_);
  return result;
}

bool MngAuthTest::authFileExists() const { return std::filesystem::exists(authFile()); }

// Builds the text the program writes: a four-space indent, CR LF line ends, keys in the order
// ipadrs, passwd, user, and a comma after every entry but the last. An empty list is written as []
// on one line.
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
