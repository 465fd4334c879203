/*
 * Runs one fixed PowerShell block in a guest and hands back what it printed. The two public
 * queries differ only in the block and the placeholder values they fill in. runQuery reads the
 * credential from the entry, builds the guest script from the block, lets the filler set its
 * placeholders, runs it, and logs the masked output before returning it.
 */
#include "watch_ps/guest_queries.h"

#include "common/log.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_command.h"
#include "watch_ps/output_mask.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

constexpr int kDefaultRetries = -1;

int runQuery(const char* function, void (*fillBlock)(com::PsScript&), const std::string& block,
             std::string& result, const com::ComponentInfo& host, const nlohmann::json& entry) {
  writeFuncLog(com::kLogTrace, function, threadIdText() + " ipadrs = " + host.ipAddr + " start.");
  GuestCredential credential;
  // An entry member that is not a string stops the query with 1 before any script is built or run.
  if (!readGuestCredential(function, entry, credential)) return 1;
  com::PsScript script = guestScript(credential, block);
  fillBlock(script);
  std::string output;
  const GuestStepTexts texts{function,
                             "  rmtCmdExec() error!! strCmd: ", "  checkPowerShellErr() error!! strCmdResult: "};
  const int status = runGuestScript(texts, host, credential, script, kDefaultRetries, output);
  // A failed run passes its status through unchanged and leaves result as the caller gave it.
  if (status != 0) return status;
  // The debug line masks the guest address, user and password, while result receives the unmasked
  // output.
  writeFuncLog(com::kLogDebug, function,
               " strCmdResult = [" + maskOutput(output, {credential.ipadrs, credential.user, credential.password}) +
                   "]");
  result = output;
  writeFuncLog(com::kLogTrace, function, threadIdText() + " ipadrs = " + host.ipAddr + " end.");
  return 0;
}

void agreementValues(com::PsScript& script) {
  script.literal("%key%", kAgreementKey).literal("%value%", kAgreementValue);
}

// The filler for a block that has no placeholders.
void noValues(com::PsScript&) {}

}  // namespace

int rmtGetAgreement(std::string& result, const com::ComponentInfo& host, const nlohmann::json& entry) {
  return runQuery("rmtGetAgreement", agreementValues, kAgreementBlock, result, host, entry);
}

int rmtGetQaroPath(std::string& result, const com::ComponentInfo& host, const nlohmann::json& entry) {
  return runQuery("rmtGetQaroPath", noValues, kQaroPathBlock, result, host, entry);
}

}  // namespace watch_ps
