#include "ps_stream_standin.h"

#include <cstdio>

#include "plat/code_page.h"
#include "ps_standin_call.h"

namespace ps_standin {

namespace {

// The code page is looked up on each call, while preamble_ only reflects the code page at
// construction.
std::string inConsoleCodePage(const std::string& utf8) {
  std::string bytes;
  plat::utf8ToCodePage(plat::consoleOutputCodePage(), utf8, bytes);
  return bytes;
}

// Four upper-case hex digits: unit 0x0A gives "_x000A_" and '_' gives "_x005F_". Eight bytes hold
// the seven characters and the terminator for any unit up to 0xFFFF.
std::string escapeUnit(unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "_x%04X_", unit);
  return buffer;
}

constexpr char kUtf8Preamble[] = "\xEF\xBB\xBF";
constexpr char kObjsOpen[] = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
// What the inner PowerShell of a nested start reports.
constexpr char kInnerActivity[] = "Preparing modules for first use.";

}  // namespace

// Works byte by byte: bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole and
// non-ASCII text is not escaped.
std::string cliXmlText(const std::string& text) {
  std::string xml;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '&') {
      xml += "&amp;";
    } else if (c == '<') {
      xml += "&lt;";
    } else if (c == '>') {
      xml += "&gt;";
    } else if (c == '_' && i + 1 < text.size() && text[i + 1] == 'x') {
      xml += escapeUnit('_');
    } else if (c < 0x20 || c == 0x7F) {
      xml += escapeUnit(c);
    } else {
      xml += static_cast<char>(c);
    }
  }
  return xml;
}

StreamWriter::StreamWriter(std::ostream& out, std::ostream& err, ErrorForm form)
    : out_(out), err_(err), form_(form), preamble_(plat::consoleOutputCodePage() == plat::kCodePageUtf8) {}

void StreamWriter::output(const std::string& text) {
  if (text.empty()) return;
  // An empty text returns before this, so it neither writes the mark nor counts as the start of
  // the stream.
  if (preamble_ && !outputBegun_) out_ << kUtf8Preamble;
  outputBegun_ = true;
  out_ << inConsoleCodePage(withCrLf(text));
  out_.flush();
}

// Both the text form and the record form call this, so the error stream gets one mark, whichever
// of them writes first.
void StreamWriter::beginErrorStream() {
  if (preamble_ && !errorsBegun_) err_ << kUtf8Preamble;
  errorsBegun_ = true;
}

void StreamWriter::record(const std::string& xml) {
  // Later records are appended to the open document with nothing between them.
  if (!begun_) {
    beginErrorStream();
    err_ << "#< CLIXML\r\n";
    // The nested form writes a second marker line and the inner PowerShell's whole document with
    // its progress record. The outer document then opens right after it on the same line. That
    // progress record takes RefId 0, so later records start at 1.
    if (form_ == ErrorForm::kNestedCliXml) {
      err_ << "#< CLIXML\r\n" << kObjsOpen << inConsoleCodePage(progressRecord(kInnerActivity)) << "</Objs>";
    }
    err_ << kObjsOpen;
    begun_ = true;
  }
  err_ << inConsoleCodePage(xml);
  err_.flush();
}

void StreamWriter::errors(const std::string& text) {
  if (text.empty()) return;
  if (form_ == ErrorForm::kText) {
    beginErrorStream();
    err_ << inConsoleCodePage(withCrLf(text));
    err_.flush();
    return;
  }
  // Splits at LF. Every line but the last keeps its end as CR LF inside its record: "a\nb" gives
  // the records "a_x000D__x000A_" and "b". "a\n" gives a single record, because the loop stops at
  // the end.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = end == std::string::npos ? text.substr(start) : text.substr(start, end - start);
    record("<S S=\"Error\">" + cliXmlText(end == std::string::npos ? line : line + "\r\n") + "</S>");
    start = end == std::string::npos ? text.size() : end + 1;
  }
}

void StreamWriter::warnings(const std::string& text) {
  // A trailing LF adds no empty warning, but an empty line in the middle ("a\n\nb") gives an empty
  // message. An empty text writes nothing, not even the byte order mark.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string message = text.substr(start, end - start);
    if (form_ == ErrorForm::kText) {
      beginErrorStream();
      err_ << inConsoleCodePage("WARNING: " + message + "\r\n");
      err_.flush();
    } else {
      record("<S S=\"warning\">" + cliXmlText(message) + "</S>");
    }
    start = end + 1;
  }
}

// Takes one RefId and uses it for both the Obj and its TN.
std::string StreamWriter::progressRecord(const std::string& activity) {
  const std::string id = std::to_string(nextRefId_++);
  return "<Obj S=\"progress\" RefId=\"" + id + "\"><TN RefId=\"" + id +
         "\"><T>System.Management.Automation.PSCustomObject</T><T>System.Object</T></TN><MS><I64 "
         "N=\"SourceId\">1</I64><PR N=\"Record\"><AV>" +
         cliXmlText(activity) +
         "</AV><AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T><SR>-1</SR><SD> </SD></PR></MS></Obj>";
}

void StreamWriter::progress(const std::string& activity) {
  if (form_ == ErrorForm::kText) return;
  record(progressRecord(activity));
}

// Trailing LFs are stripped, so "hi\n" gives the message "hi". The record and its MessageData
// object take one RefId each.
void StreamWriter::information(const std::string& hostText) {
  if (form_ == ErrorForm::kText) return;
  std::string message = hostText;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  const std::string id = std::to_string(nextRefId_++);
  const std::string dataId = std::to_string(nextRefId_++);
  record("<Obj S=\"information\" RefId=\"" + id + "\"><TN RefId=\"" + id +
         "\"><T>System.Management.Automation.InformationRecord</T><T>System.Object</T></TN><ToString>" +
         cliXmlText(message) + "</ToString><Props><Obj N=\"MessageData\" RefId=\"" + dataId + "\"><TN RefId=\"" +
         dataId + "\"><T>System.Management.Automation.HostInformationMessage</T><T>System.Object</T></TN><ToString>" +
         cliXmlText(message) + "</ToString><Props><S N=\"Message\">" + cliXmlText(message) +
         "</S><B N=\"NoNewLine\">false</B><S N=\"ForegroundColor\">Gray</S><S N=\"BackgroundColor\">Black</S></Props>"
         "</Obj><S N=\"Source\">Write-Host</S><S N=\"User\">QAROHOST\\qarotask</S><S N=\"Computer\">QAROHOST</S>"
         "</Props></Obj>");
}

// When no record was written, the marker line never appears and this only flushes.
void StreamWriter::end() {
  if (begun_) err_ << "</Objs>";
  err_.flush();
}

}  // namespace ps_standin
