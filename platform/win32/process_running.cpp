// Windows: the least access that reads an exit code, so that processes of
// other users and services can be asked too.
#include <windows.h>

#include <memory>

#include "plat/process.h"

namespace plat {

bool isProcessRunning(unsigned long processId) {
  const HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  // A protected process refuses even that, but it exists; any other refusal
  // (87 for an id that no process has) means there is none.
  if (opened == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const std::unique_ptr<void, decltype(&CloseHandle)> process(opened, &CloseHandle);
  DWORD code = 0;
  // A process we hold a handle to exists even when its code cannot be read.
  return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

}  // namespace plat
