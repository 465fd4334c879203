#pragma once
// How the stand-in PowerShell writes its two streams, as Windows PowerShell
// started with -EncodedCommand and redirected handles does:
//  - both in the console's code page (plat::consoleOutputCodePage), CR LF;
//  - the error stream serialized: a line "#< CLIXML", then one <Objs>
//    document that holds progress records (a first start under a new
//    profile prepares its modules), information records (each write-host
//    text, which reaches standard output too) and each error line as a
//    string record with its CR LF escaped (_x000D__x000A_). The document is
//    closed when PowerShell ends; one that is killed leaves it open.
// The plain form (errors as text, no records) is kept for the error stream
// of a PowerShell that never got as far as its own host.
#include <iostream>
#include <string>

namespace ps_standin {

class StreamWriter {
 public:
  StreamWriter(std::ostream& out, std::ostream& err, bool serializeErrors);
  // Standard output, LF line ends.
  void output(const std::string& text);
  // The error stream, LF line ends: one string record per line.
  void errors(const std::string& text);
  void progress(const std::string& activity);
  void information(const std::string& hostText);
  // Closes the document, as an ending PowerShell does.
  void end();

 private:
  void record(const std::string& xml);

  std::ostream& out_;
  std::ostream& err_;
  bool serialize_;
  bool begun_ = false;
  int nextRefId_ = 0;
};

// The text for an XML element's content with PowerShell's escapes: markup
// characters as entities, "_x" as "_x005F_x" and control characters (CR and
// LF included) as _xHHHH_.
std::string cliXmlText(const std::string& text);

}  // namespace ps_standin
