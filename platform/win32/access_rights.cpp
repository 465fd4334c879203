#include "access_rights.h"

#include <vector>

namespace plat {
namespace {

constexpr SECURITY_INFORMATION kOwnerGroupAndDacl =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

DWORD readSecurity(const std::wstring& path, std::vector<BYTE>& descriptor) {
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), kOwnerGroupAndDacl, nullptr, 0, &needed);
  if (needed == 0) return GetLastError();
  descriptor.resize(needed);
  if (!GetFileSecurityW(path.c_str(), kOwnerGroupAndDacl, descriptor.data(), needed, &needed)) return GetLastError();
  return ERROR_SUCCESS;
}

bool keepsNoSecurity(DWORD error) { return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION; }

}  // namespace

DWORD copyAccessRights(const std::wstring& from, const std::wstring& to) {
  std::vector<BYTE> descriptor;
  const DWORD readError = readSecurity(from, descriptor);
  if (readError != ERROR_SUCCESS) return keepsNoSecurity(readError) ? ERROR_SUCCESS : readError;
  if (SetFileSecurityW(to.c_str(), kOwnerGroupAndDacl, descriptor.data())) return ERROR_SUCCESS;
  // Setting another owner needs a privilege the caller may lack: the DACL,
  // which decides who may read the file, is what must not be lost.
  if (SetFileSecurityW(to.c_str(), DACL_SECURITY_INFORMATION, descriptor.data())) return ERROR_SUCCESS;
  const DWORD writeError = GetLastError();
  return keepsNoSecurity(writeError) ? ERROR_SUCCESS : writeError;
}

}  // namespace plat
