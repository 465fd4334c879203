// Windows: the system directory, as the system itself reports it.
#include <windows.h>

#include "plat/system_dir.h"
#include "wide_text.h"

namespace plat {

bool systemDirectory(std::string& directory) {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // A length of MAX_PATH or more is the size the path would need: it did not fit.
  if (length == 0 || length >= MAX_PATH) return false;
  directory = toUtf8(std::wstring(buffer, length));
  return true;
}

}  // namespace plat
