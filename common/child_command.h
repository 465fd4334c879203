#pragma once
// A command for a watched child (plat::ChildTree): the program and its
// arguments, variables for that child alone (credentials go this way, never
// on a command line), and the text that log lines show in its place, with
// its secrets masked.
#include <string>
#include <vector>

#include "plat/process.h"

namespace com {

struct ChildCommand {
  plat::Command command;
  std::vector<plat::EnvironmentVariable> environment;
  std::string shown;
};

}  // namespace com
