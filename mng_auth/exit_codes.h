#pragma once
// Exit codes of QARO_MNG_AUTH; each failure also prints its one message.

namespace mng_auth {

enum : int {
  kExitOk = 0,
  kExitUsage = 1,               // the usage line
  kExitEnvironment = 10,        // QARO_WATCH_PATH_MG unset, or not a directory we can enter
  kExitLock = 11,               // the AUTHTXT semaphore was not obtained
  kExitAnalyze = 100,           // the credential file cannot be read or is not JSON
  kExitOutput = 101,            // writing the credential file failed (the old file stays whole)
  kExitNotFound = 102,          // delete: no entry has the address
  kExitInvalidContents = 103,   // the document is not a credential store
  kExitEncrypt = 200,           // the password could not be encrypted
};

}  // namespace mng_auth
