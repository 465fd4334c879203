/*
 * Builds the object name from a fixed prefix and the caller's name, creates or opens the named
 * semaphore with a restrictive security descriptor, and waits for its one slot. Each stage writes
 * a diagnostic line to the run log. On success the open semaphore moves into the returned Lock,
 * which then owns the release. On any failure an empty Lock comes back, and the local handle
 * closes as it goes out of scope.
 */
#include "common/semaphore.h"

#include "common/clock.h"
#include "common/log.h"
#include "plat/errors.h"

namespace com {
namespace {

constexpr const char* kObjectPrefix = "Global\\QAR_WATCH_MG_Semapho-";
// Local System and the built-in Administrators only, generic-all access.
constexpr const char* kSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr uint64_t kAddressWaitMs = 300000;
constexpr uint64_t kNamedWaitMs = 10000;

std::string createOutcome(const plat::NamedSemaphore& semaphore, const plat::SemaphoreCreateResult& result) {
  if (!semaphore.valid()) return "失敗 エラー=" + std::to_string(result.lastError);
  // Creation succeeds both for a new and for an existing object; only lastError tells the two
  // apart.
  if (result.lastError == static_cast<uint32_t>(plat::kErrorAlreadyExists)) return "既存のセマフォを開きました";
  return "新規作成しました";
}

}  // namespace

ComSemapho::Lock ComSemapho::openWait(const std::string& name) {
  const std::string objectName = kObjectPrefix + name;
  const uint64_t waitMs = name.find('.') != std::string::npos ? kAddressWaitMs : kNamedWaitMs;

  plat::SemaphoreCreateResult result;
  plat::NamedSemaphore semaphore = plat::NamedSemaphore::createOrOpen(objectName, kSddl, result);
  // When the descriptor cannot be applied, the semaphore is still created with the system's
  // default access, and only a warning is written.
  if (result.securityApplied) {
    writeLog(kLogDebug, "[診断] DACL設定: SYSTEM + Administrators に完全アクセス許可");
  } else {
    writeLog(kLogWarn, "[診断] DACL設定失敗(エラー=" + std::to_string(result.securityError) + ") -> 既定DACLで作成します");
  }
  writeLog(kLogDebug, "[診断] CreateSemaphore結果: " + createOutcome(semaphore, result) +
                          " Handle=" + std::to_string(semaphore.handleValue()) + " object:" + objectName);
  if (!semaphore.valid()) {
    writeLog(kLogError, "ComSemapho::openWait CreateSemaphore失敗 エラーコード:" + std::to_string(result.lastError) +
                            " 名前:" + objectName);
    return Lock();
  }

  // The wait is nominal time; the system waits the real time it lasts.
  const uint32_t waitResult = semaphore.wait(Clock::realMs(waitMs));
  writeLog(kLogDebug, "ComSemapho::openWait WaitForSingleObject object:" + objectName +
                          " Return=" + std::to_string(waitResult));
  // A timeout, or any result other than the slot being signalled, counts as not taken.
  if (waitResult != plat::kWaitObject0) {
    writeLog(kLogError, "ComSemapho::openWait WaitForSingleObject error. object:" + objectName);
    return Lock();  // the semaphore's handle closes here
  }
  return Lock(std::move(semaphore));
}

}  // namespace com
