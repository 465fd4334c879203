#pragma once
// The two work files a watched PowerShell child writes to: its standard
// output and its error stream, apart. Windows PowerShell started with
// -EncodedCommand serializes a redirected error stream (CLIXML: progress
// records, string records with escaped line ends), so the stream is read
// apart from the output and decoded; both are written in the console's code
// page and read back as UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "common/child_command.h"
#include "plat/process.h"

namespace com {

class PsWorkFiles {
 public:
  PsWorkFiles() = default;
  PsWorkFiles(const PsWorkFiles&) = delete;
  PsWorkFiles& operator=(const PsWorkFiles&) = delete;
  // Whatever is left is closed and removed.
  ~PsWorkFiles();

  // Creates both files empty in dir ("<dir>\stdouttmp_..." and
  // "<dir>\stderrtmp_...", names no other call of any process, thread or time
  // uses). 0, or the system's code with failedPath naming the file that could
  // not be made (nothing is left then).
  int create(const std::string& dir, std::string& failedPath);
  bool valid() const;
  // Starts the command with its standard output and error into the two files
  // (every child started so shares their positions), noting where its output
  // begins in each. 0 or the system's code.
  int start(plat::ChildTree& child, const ChildCommand& command);
  // What the children wrote, as UTF-8 with LF line ends: the standard output
  // of every start in turn, and with withErrors the error streams' text after
  // it, decoded (what a console would have shown). Each start's part is
  // converted from the console's code page on its own, since each PowerShell
  // begins its streams anew (psStreamText). 0 or the system's code of a
  // failed read (text is left as it was).
  int readText(std::string& text, bool withErrors) const;
  // Closes and removes both files. 0 or the first system code; failedPath
  // names that file.
  int remove(std::string& failedPath);

 private:
  plat::ChildOutputFile output_;
  plat::ChildOutputFile errors_;
  // Where each start's output begins, in each file.
  std::vector<uint64_t> outputStarts_;
  std::vector<uint64_t> errorStarts_;
  std::string outputPath_;
  std::string errorPath_;
};

}  // namespace com
