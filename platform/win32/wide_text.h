#pragma once
// UTF-8 <-> UTF-16 for the wide Windows interfaces: our texts are UTF-8, so
// any name or argument reaches the system intact, whatever the code page.
#include <string>

namespace plat {

std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

}  // namespace plat
