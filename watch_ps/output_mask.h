#pragma once
// Command output in log lines: PowerShell prints what it was given, so an
// address, a user name or a password may stand in the text.
#include <string>
#include <vector>

namespace watch_ps {

// The text with every occurrence of the secrets as "****". At each place the
// longest secret found there is masked first, empty secrets are skipped, and
// what a mask puts in is never searched again: a secret inside another (a
// user "adm" in a password "xadmy") leaves no piece of the longer one.
std::string maskOutput(const std::string& text, std::vector<std::string> secrets);

}  // namespace watch_ps
