// Windows: the arguments come from the wide command line, so a name in any
// script reaches us intact, not squeezed through the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "plat/environment.h"
#include "wide_text.h"

namespace plat {

bool getEnvironment(const std::string& name, std::string& value) {
  const std::wstring wideName = toWide(name);
  // The variable may grow between two calls: retry with the size it reports.
  DWORD size = 256;
  for (;;) {
    std::wstring text(size, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &text[0], size);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (length < size) {
      text.resize(length);
      value = toUtf8(text);
      return true;
    }
    size = length;
  }
}

std::vector<std::string> utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

void setStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

unsigned long currentThreadId() { return GetCurrentThreadId(); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

}  // namespace plat
