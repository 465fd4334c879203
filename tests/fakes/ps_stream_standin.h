#pragma once
// How the stand-in PowerShell writes its two streams, as Windows PowerShell
// started with -EncodedCommand and redirected handles does:
//  - both in the console's code page (plat::consoleOutputCodePage), CR LF;
//    under code page 65001 each begins with a UTF-8 byte order mark, as
//    .NET's console encoding writes one;
//  - the error stream serialized: a line "#< CLIXML", then one <Objs>
//    document that holds progress records (a first start under a new
//    profile prepares its modules), information records (each write-host
//    text, which reaches standard output too), each error line as a string
//    record with its CR LF escaped (_x000D__x000A_) and each warning as a
//    string record of its own with neither line end nor prefix. The
//    document is closed when PowerShell ends; one that is killed leaves it
//    open;
//  - as a PowerShell started by another PowerShell shows up: the marker
//    line twice, the inner one's document (its progress), and right after
//    it, on the same line, the document with the records;
//  - or, for a PowerShell that never got as far as its own host, the error
//    stream as plain text.
#include <iostream>
#include <string>

namespace ps_standin {

enum class ErrorForm { kCliXml, kNestedCliXml, kText };

class StreamWriter {
 public:
  StreamWriter(std::ostream& out, std::ostream& err, ErrorForm form);
  // Standard output, LF line ends.
  void output(const std::string& text);
  // The error stream, LF line ends: one string record per line.
  void errors(const std::string& text);
  // Write-Warning's messages, one per line (LF).
  void warnings(const std::string& text);
  void progress(const std::string& activity);
  void information(const std::string& hostText);
  // Closes the document, as an ending PowerShell does.
  void end();

 private:
  void record(const std::string& xml);
  void beginErrorStream();
  std::string progressRecord(const std::string& activity);

  std::ostream& out_;
  std::ostream& err_;
  ErrorForm form_;
  bool preamble_;
  bool outputBegun_ = false;
  bool errorsBegun_ = false;
  bool begun_ = false;
  int nextRefId_ = 0;
};

// The text for an XML element's content with PowerShell's escapes: markup
// characters as entities, "_x" as "_x005F_x" and control characters (CR and
// LF included) as _xHHHH_.
std::string cliXmlText(const std::string& text);

}  // namespace ps_standin
