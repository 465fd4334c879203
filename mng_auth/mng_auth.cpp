#include "mng_auth/mng_auth.h"

#include "common/semaphore.h"
#include "mng_auth/auth_arguments.h"
#include "mng_auth/auth_edit.h"
#include "mng_auth/auth_file.h"
#include "mng_auth/auth_recovery.h"
#include "mng_auth/exit_codes.h"
#include "plat/environment.h"
#include "plat/fs.h"

#include <nlohmann/json.hpp>

namespace mng_auth {

namespace {

constexpr const char* kInstallPathVariable = "QARO_WATCH_PATH_MG";
constexpr const char* kAuthSemaphore = "AUTHTXT";
constexpr const char* kInfDirectory = "inf";

// Everything done while holding AUTHTXT: read, check, change, write back.
int editAuthFile(const AuthArguments& args, std::istream& in, std::ostream& out) {
  // Nobody else may write the file now, so any staged copy is a crash's
  // leftover: the last word of a writer that died before its rename when the
  // file is missing, else garbage.
  std::string recovered;
  if (const int error = settleStagedAuthFiles(recovered)) {
    out << "Failed to analyze Authentication Information File. : the staged copy(" << recovered
        << ") could not be moved in, error " << error << '\n';
    return kExitAnalyze;
  }
  if (!recovered.empty()) {
    out << "Authentication Information File was recovered from a staged copy(" << recovered << ").\n";
  }

  nlohmann::json doc;
  std::string reason;
  if (readAuthFile(doc, reason) != 0) {
    out << "Failed to analyze Authentication Information File. : " << reason << '\n';
    return kExitAnalyze;
  }
  if (!checkAuthFile(doc)) {
    out << "Authentication Information File has invalid contents.\n";
    return kExitInvalidContents;
  }
  if (args.listEntries) return listAuthInfo(doc, out);
  // Without inf\ the new file has nowhere to go, and the cipher's key, kept
  // there too, is missing: name the failure the administrator must mend.
  if (!args.deleteEntry && !plat::isDirectory(kInfDirectory)) {
    out << "Failed to output data.\n";
    return kExitOutput;
  }

  const int result = args.deleteEntry ? deleteAuthInfo(doc, args, in, out) : setAuthInfo(doc, args, in, out);
  if (result != kExitOk) return result;

  if (writeAuthFile(doc) != 0) {
    out << "Failed to output data.\n";
    return kExitOutput;
  }
  return kExitOk;
}

}  // namespace

int runMngAuth(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  AuthArguments parsed;
  const int parseResult = parseAuthArguments(args, parsed, out);
  if (parseResult != kExitOk || parsed.help) return parseResult;

  std::string installPath;
  if (!plat::getEnvironment(kInstallPathVariable, installPath) || installPath.empty() ||
      plat::changeDirectory(installPath) != 0) {
    out << "Invalid environment variable(QARO_WATCH_PATH_MG).\n";
    return kExitEnvironment;
  }

  const com::ComSemapho::Lock lock = com::ComSemapho::openWait(kAuthSemaphore);
  if (!lock) {
    out << "Failed to exclude to Authentication Information File.\n";
    return kExitLock;
  }
  return editAuthFile(parsed, in, out);
}

}  // namespace mng_auth
