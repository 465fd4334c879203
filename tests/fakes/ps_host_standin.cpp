/*
 * Plays the host-phase PowerCLI scripts. powerCliScript wraps an item's statements between
 * Connect-VIServer and Disconnect-VIServer; playHostItem splits such a script at its semicolons,
 * tries the login against hosts.json and then runs every middle statement. A Session carries the
 * call, the matched host entry, whether the login succeeded and the PsAnswer being built, so after
 * a failed login each statement adds its own not-connected record. A statement prints a
 * double-quoted text or a line naming the cmdlet and server, either to standard output or, after >
 * or >>, to a file. playVmList answers the listing script from the host's vmlist text.
 */
#include "ps_host_standin.h"

#include <deque>
#include <fstream>
#include <vector>

#include "plat/fs.h"

namespace ps_standin {

namespace {

using nlohmann::json;

constexpr const char* kNotConnected =
    " : You are not currently connected to any servers. Please connect first using a Connect cmdlet.\n"
    "    + CategoryInfo          : ResourceUnavailable: (:) [], ViServerConnectionException\n"
    "    + FullyQualifiedErrorId : Core_BaseCmdlet_NotConnectedError\n";

// The script's statements, cut at each ";" outside a quoted text (a
// single-quoted literal with its quotes doubled, or a double-quoted text).
std::vector<std::string> statements(const std::string& script) {
  // Starts with one empty piece, so an empty script yields one piece and a trailing ";" yields an
  // empty last one.
  std::vector<std::string> pieces(1);
  char quote = 0;
  for (const char c : script) {
    if (quote == 0 && c == ';') {
      pieces.emplace_back();
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;  // a doubled quote closes and opens again
    }
    pieces.back() += c;
  }
  return pieces;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  // Trims spaces only; tabs and line ends stay part of the text.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of a single-quoted literal; the text itself when it is none.
std::string unquoted(const std::string& text) {
  // Anything that is not a single-quoted literal comes back unchanged; 'it''s' gives it's.
  if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return text;
  std::string value;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    value += text[i];
    // Skips the second quote of a doubled pair, so it is copied only once.
    if (text[i] == '\'') ++i;
  }
  return value;
}

// The position of the first ">" outside quotes, or npos.
size_t redirectionAt(const std::string& statement) {
  char quote = 0;
  for (size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    // Returns the first ">" only; runStatement looks at the next character to tell ">>" from ">".
    if (quote == 0 && c == '>') return i;
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
  }
  return std::string::npos;
}

struct Session {
  const PsCall& call;
  json host;
  bool connected = false;
  PsAnswer answer;
};

// Connect-VIServer against the host of the script's address.
void connect(Session& session) {
  const std::string server = session.call.literals.value("server", std::string());
  const json hosts = [&] {
    std::ifstream in(session.call.dir / "hosts.json", std::ios::binary);
    // A missing or malformed hosts.json leaves no host, which reports the server as unresolved.
    return in ? json::parse(in, nullptr, false) : json();
  }();
  if (hosts.is_object() && hosts.contains(server)) session.host = hosts[server];
  const bool known = session.host.is_object();
  // A call without a user or a password fails even when the host entry has empty ones.
  if (!known || !session.call.hasUser || !session.call.hasPassword ||
      session.host.value("user", std::string()) != session.call.user ||
      session.host.value("password", std::string()) != session.call.password) {
    // Exit status 1 is set, but the statements still run, each adding its not-connected record.
    session.answer.err += std::string("Connect-VIServer : Connect-VIServer\t\t") +
                          (known ? "Cannot complete login due to an incorrect user name or password.\n"
                                 : "Could not resolve the requested VC server.\n") +
                          "    + CategoryInfo          : NotSpecified: (:) [Connect-VIServer], InvalidLogin\n"
                          "    + FullyQualifiedErrorId : Client20_ConnectivityServiceImpl_Reconnect_SoapException,"
                          "VMware.VimAutomation.ViCore.Cmdlets.Commands.ConnectVIServer\n";
    session.answer.exit = 1;
    return;
  }
  session.connected = true;
  // Pads the server to 31 columns, or to a single space when it is longer.
  session.answer.out += "\nName                           Port  User\n"
                        "----                           ----  ----\n" +
                        server + std::string(server.size() < 31 ? 31 - server.size() : 1, ' ') + "443   " +
                        session.call.user + "\n\n";
}

// What an expression prints: a quoted text itself, a cmdlet a line naming
// it and the host (or, without a connection, its error record).
bool evaluate(Session& session, const std::string& expression, std::string& text) {
  // Only double-quoted text is printed as it stands, with nothing inside expanded; a single-quoted
  // one is treated as a cmdlet.
  if (expression.size() >= 2 && expression.front() == '"' && expression.back() == '"') {
    text = expression.substr(1, expression.size() - 2) + "\n";
    return true;
  }
  if (!session.connected) {
    // The record starts with the first word, the cmdlet: "Get-VM -Name x" gives "Get-VM : You are
    // not currently connected...".
    session.answer.err += expression.substr(0, expression.find(' ')) + kNotConnected;
    return false;
  }
  text = expression + " of " + session.call.literals.value("server", std::string()) + "\n";
  return true;
}

void redirect(Session& session, const std::string& text, const std::string& target, bool append) {
  // The target is trimmed and unquoted, so '> 'C:\out.txt'' writes to C:\out.txt; > truncates the
  // file and >> appends.
  std::ofstream file(plat::nativePath(unquoted(trimmed(target))),
                     std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!file) {
    session.answer.err += "out-file : Could not find a part of the path.\n"
                          "    + CategoryInfo          : OpenError: (:) [Out-File], DirectoryNotFoundException\n"
                          "    + FullyQualifiedErrorId : FileOpenFailure,Microsoft.PowerShell.Commands.OutFileCommand\n";
    return;
  }
  // The text goes through withCrLf on its way to the file; standard output receives it without
  // that conversion.
  file << withCrLf(text);
}

void runStatement(Session& session, const std::string& statement) {
  const size_t at = redirectionAt(statement);
  std::string text;
  // When evaluation fails, nothing is written and no file is opened, not even an empty one.
  if (!evaluate(session, trimmed(statement.substr(0, at)), text)) return;
  if (at == std::string::npos) {
    session.answer.out += text;
    return;
  }
  // A second ">" right after the first selects append; the target starts after one or both.
  const bool append = statement.compare(at, 2, ">>") == 0;
  redirect(session, text, statement.substr(at + (append ? 2 : 1)), append);
}

}  // namespace

const char* powerCliScript(const char* itemText) {
  // Allocated once and never freed; a deque keeps existing elements in place as it grows, so every
  // pointer already handed out stays valid for the whole run.
  static auto* scripts = new std::deque<std::string>;
  scripts->push_back(
      std::string("Connect-VIServer -Server %server% -User $env:QARO_PS_USER -Password $env:QARO_PS_PASSWORD "
                  "-force;") +
      itemText + ";Disconnect-VIServer -Server %server% -Confirm:$False;");
  return scripts->back().c_str();
}

PsAnswer playHostItem(const PsCall& call) {
  // Starts unconnected with an empty answer; connect fills in the host and the login outcome.
  Session session{call, json(), false, PsAnswer()};
  const std::vector<std::string> pieces = statements(call.script);
  connect(session);
  // The first statement connects, the last two are the disconnect and the
  // empty rest after the closing ";".
  for (size_t i = 1; i + 2 < pieces.size(); ++i) runStatement(session, pieces[i]);
  return session.answer;
}

PsAnswer playVmList(const PsCall& call) {
  Session session{call, json(), false, PsAnswer()};
  connect(session);
  if (session.connected) {
    // A host without vmlist prints nothing after the connection table.
    session.answer.out += session.host.value("vmlist", std::string());
  } else {
    // Without a connection the separator line is still printed, and both cmdlets add their
    // not-connected record.
    session.answer.out += "[data-separator]\n";
    session.answer.err += std::string("Get-VM") + kNotConnected + "Get-VMGuest" + kNotConnected;
  }
  return session.answer;
}

}  // namespace ps_standin
