// A stand-in for the Task Scheduler's SCHTASKS as a Japanese-language
// Windows runs it, for QARO_REG_USER's tests. It knows one task,
// QAROMG\LogCollectDAILY, and keeps everything in the directory that
// FAKE_SCHTASKS_DIR names:
//  - calls.jsonl: one line per run, {"argv": [...]} with every argument
//    after the program name as hexadecimal bytes, so the test sees each one
//    exactly as it arrived;
//  - task.json: the task, when it exists: {"user", "startTime", "action",
//    "schedule", "runLevel"} (a task without "startTime" has no start-time
//    line in the detailed listing); /Change and /Create rewrite it;
//  - scenario.json (optional): {"english": true} answers as an English
//    Windows does; {"password": "..."} is the only password the accounts
//    have (any other is refused); {"create": "warning"} makes /Create warn
//    that the account could not be set, {"create": "error"} refuses it.
// It answers in code page 932 with CR LF line ends, errors and warnings on
// standard error, and ends with 0 or 1 as SCHTASKS does. /RU "" and /RU
// SYSTEM mean the SYSTEM account, which needs no password; a /RP of "*" (or
// none) asks for the password on standard input, and end of file there is an
// error. A /ST that is not a time of day (one holding a CR, say) is refused.
#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plat/environment.h"
#include "plat/standard_error.h"

namespace {

using nlohmann::json;

constexpr int kFailure = 1;
constexpr const char* kTaskFolder = "QAROMG";
constexpr const char* kTaskPath = "QAROMG\\LogCollectDAILY";
constexpr const char* kTaskName = "LogCollectDAILY";

// The code-page-932 form of every character outside ASCII that the texts
// below use (Unicode code point, CP932 double byte).
constexpr struct {
  // Searched linearly by toCp932 on each non-ASCII character; a code point that is not listed here
  // comes out as the single byte '?'.
  unsigned codePoint;
  unsigned cp932;
} kCp932[] = {
    {0x3001, 0x8141}, {0x3002, 0x8142}, {0x3042, 0x82A0}, {0x3044, 0x82A2}, {0x3048, 0x82A6}, {0x304B, 0x82A9},
    {0x304C, 0x82AA}, {0x304D, 0x82AB}, {0x304F, 0x82AD}, {0x3055, 0x82B3}, {0x3057, 0x82B5}, {0x3059, 0x82B7},
    {0x305B, 0x82B9}, {0x305F, 0x82BD}, {0x3060, 0x82BE}, {0x3063, 0x82C1}, {0x3064, 0x82C2}, {0x3066, 0x82C4},
    {0x3067, 0x82C5}, {0x3068, 0x82C6}, {0x306A, 0x82C8}, {0x306B, 0x82C9}, {0x306E, 0x82CC}, {0x306F, 0x82CD},
    {0x307E, 0x82DC}, {0x307F, 0x82DD}, {0x3081, 0x82DF}, {0x308A, 0x82E8}, {0x308B, 0x82E9}, {0x308C, 0x82EA},
    {0x3092, 0x82F0}, {0x3093, 0x82F1}, {0x30A1, 0x8340}, {0x30A2, 0x8341}, {0x30A4, 0x8343}, {0x30A6, 0x8345},
    {0x30A8, 0x8347}, {0x30A9, 0x8348}, {0x30AB, 0x834A}, {0x30AF, 0x834E}, {0x30B1, 0x8350}, {0x30B6, 0x8355},
    {0x30B8, 0x8357}, {0x30B9, 0x8358}, {0x30BB, 0x835A}, {0x30BF, 0x835E}, {0x30C0, 0x835F}, {0x30C8, 0x8367},
    {0x30C9, 0x8368}, {0x30D1, 0x8370}, {0x30D5, 0x8374}, {0x30DB, 0x837A}, {0x30E1, 0x8381}, {0x30E5, 0x8385},
    {0x30E6, 0x8386}, {0x30E9, 0x8389}, {0x30EB, 0x838B}, {0x30EF, 0x838F}, {0x30F3, 0x8393}, {0x30FC, 0x815B},
    {0x4E86, 0x97B9}, {0x4F5C, 0x8DEC}, {0x5024, 0x926C}, {0x5099, 0x94F5}, {0x5165, 0x93FC}, {0x523B, 0x8D8F},
    {0x529B, 0x97CD}, {0x529F, 0x8CF7}, {0x52B9, 0x8CF8}, {0x53D6, 0x8EE6}, {0x53EF, 0x89C2}, {0x540D, 0x96BC},
    {0x5426, 0x94DB}, {0x544A, 0x8D90}, {0x56DE, 0x89F1}, {0x5728, 0x8DDD}, {0x5831, 0x95F1}, {0x5909, 0x95CF},
    {0x59CB, 0x8E6E}, {0x5B58, 0x91B6}, {0x5B8C, 0x8AAE}, {0x5B9A, 0x92E8}, {0x5B9F, 0x8EC0}, {0x6027, 0x90AB},
    {0x60C5, 0x8FEE}, {0x614B, 0x91D4}, {0x6210, 0x90AC}, {0x62D2, 0x8B91}, {0x6307, 0x8E77}, {0x63DB, 0x8AB7},
    {0x6587, 0x95B6}, {0x65E2, 0x8AF9}, {0x65E5, 0x93FA}, {0x6642, 0x8E9E}, {0x66F4, 0x8D58}, {0x69CB, 0x8D5C},
    {0x6B21, 0x8E9F}, {0x6B63, 0x90B3}, {0x6BCE, 0x9688}, {0x6E96, 0x8F80}, {0x7121, 0x96B3}, {0x72B6, 0x8FF3},
    {0x7A2E, 0x8EED}, {0x7F6E, 0x9275}, {0x80FD, 0x945C}, {0x884C, 0x8D73}, {0x898B, 0x8CA9}, {0x8A2D, 0x90DD},
    {0x8AAD, 0x93C7}, {0x8B66, 0x8C78}, {0x958B, 0x8A4A}, {0x985E, 0x97DE},
};

// Our texts are UTF-8; SCHTASKS writes the console's code page.
std::string toCp932(const std::string& utf8) {
  // Decodes one UTF-8 sequence at a time and looks its code point up in kCp932, so ASCII bytes
  // pass through unchanged.
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The lead byte alone gives the sequence length: 0xF0 and above is four bytes, 0xE0 and above
    // is three, anything else is two.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // 0x7F >> length keeps only the payload bits of the lead byte: for a three-byte lead 0xE3,
    // 0x7F >> 3 is 0x0F, leaving 0x3 before the continuation bits are added.
    unsigned codePoint = lead & (0x7F >> length);
    // Each continuation byte adds six more bits; the i + k bound stops at the end of a truncated
    // sequence instead of reading past the string.
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    // Steps over the whole sequence even when it was truncated, which ends the loop because i is
    // then at or past the size.
    i += length;
    // The high byte is appended only on a match, so a mapped character becomes two bytes, high
    // byte first, and an unmapped one becomes the single byte '?'.
    char mapped = '?';
    for (const auto& entry : kCp932) {
      if (entry.codePoint == codePoint) {
        out += static_cast<char>(entry.cp932 >> 8);
        mapped = static_cast<char>(entry.cp932 & 0xFF);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

// One message in both languages; text() picks english or the CP932 form of japanese according to
// the scenario, each time the message is written.
struct Text {
  const char* japanese;
  const char* english;
};

// Messages passed to fail go to standard error; prompts are written to standard output by askLine,
// and the remaining texts go through say or listingLine.
constexpr Text kNotFound = {"エラー: 指定されたファイルが見つかりません。", "ERROR: The system cannot find the file specified."};
constexpr Text kBadSyntax = {"エラー: 無効な構文です。", "ERROR: Invalid syntax."};
constexpr Text kWrongPassword = {"エラー: ユーザー名またはパスワードが正しくありません。",
                                 "ERROR: The user name or password is incorrect."};
constexpr Text kChanged = {"成功: スケジュール タスク \"QAROMG\\LogCollectDAILY\" のパラメーターは変更されました。",
                           "SUCCESS: The parameters of scheduled task \"QAROMG\\LogCollectDAILY\" have been changed."};
constexpr Text kCreated = {"成功: スケジュール タスク \"QAROMG\\LogCollectDAILY\" は正しく作成されました。",
                           "SUCCESS: The scheduled task \"QAROMG\\LogCollectDAILY\" has successfully been created."};
constexpr Text kNotAdmin = {
    "警告: タスクは作成されましたが、アカウント情報を設定できなかったため、実行されない可能性があります。",
    "WARNING: The task was created but may not run because the account information could not be set."};
constexpr Text kAccessDenied = {"エラー: アクセスが拒否されました。", "ERROR: Access is denied."};
constexpr Text kBadStartTime = {"エラー: 開始時刻の値が無効です。", "ERROR: Invalid starttime value."};
constexpr Text kPasswordPrompt = {"実行するユーザーのパスワードを入力してください: ",
                                  "Please enter the run as password: "};
constexpr Text kNoPassword = {"エラー: パスワードを読み取れませんでした。", "ERROR: The password could not be read."};
constexpr Text kReplacePrompt = {
    "警告: タスク名 \"QAROMG\\LogCollectDAILY\" は既に存在します。置き換えますか (Y/N)? ",
    "WARNING: The task name \"QAROMG\\LogCollectDAILY\" already exists. Do you want to replace it (Y/N)? "};
// Labels for the two query listings; listingLine measures their width in the bytes that are
// output, so a Japanese label counts two bytes per character.
constexpr Text kFolder = {"フォルダー: ", "Folder: "};
constexpr Text kHostName = {"ホスト名:", "HostName:"};
constexpr Text kTaskNameLabel = {"タスク名:", "TaskName:"};
constexpr Text kNextRun = {"次回の実行時刻:", "Next Run Time:"};
constexpr Text kStatus = {"状態:", "Status:"};
constexpr Text kReady = {"準備完了", "Ready"};
constexpr Text kTaskToRun = {"実行するタスク:", "Task To Run:"};
constexpr Text kStartIn = {"開始:", "Start In:"};
constexpr Text kRunAsUser = {"ユーザーとして実行:", "Run As User:"};
constexpr Text kScheduleType = {"スケジュールの種類:", "Schedule Type:"};
constexpr Text kDaily = {"毎日", "Daily"};
constexpr Text kStartTime = {"開始時刻:", "Start Time:"};
constexpr Text kStartDate = {"開始日:", "Start Date:"};
constexpr Text kTableHeader = {"タスク名                                 次回の実行時刻         状態",
                               "TaskName                                 Next Run Time          Status"};

class Fake {
 public:
  // Reads both files once per run. A missing or malformed scenario becomes an empty object so that
  // every value() lookup falls back to its default, while a missing task stays a non-object, which
  // taskExists reads as no task.
  explicit Fake(std::string dir) : dir_(std::move(dir)) {
    scenario_ = readJson(path("scenario.json"));
    if (!scenario_.is_object()) scenario_ = json::object();
    task_ = readJson(path("task.json"));
  }

  int run(const std::vector<std::string>& args);

 private:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Read from the scenario on every message, so the language is decided by scenario.json alone.
  bool english() const { return scenario_.value("english", false); }
  std::string text(const Text& t) const { return english() ? t.english : toCp932(t.japanese); }
  bool taskExists() const { return task_.is_object(); }

  static json readJson(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return json();
    // With exceptions off, a malformed file yields a discarded value rather than throwing; callers
    // test is_object before using it.
    return json::parse(in, nullptr, false);
  }

  void saveTask() const {
    // Writes compact JSON; error_handler_t::replace puts U+FFFD in place of invalid UTF-8 bytes
    // instead of throwing, so any argument can be stored.
    std::ofstream(path("task.json"), std::ios::binary | std::ios::trunc)
        << task_.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // Ends each line with CR LF, as the real tool does.
  void say(const std::string& line) const { std::cout << line << "\r\n"; }
  int fail(const Text& t) const {
    // Flushes standard output first, so text already said comes out before the error when both
    // streams share a console or a pipe.
    std::cout.flush();
    std::cerr << text(t) << "\r\n";
    return kFailure;
  }
  void listingLine(const Text& label, const std::string& value) const {
    const std::string shown = text(label);
    // Pads the label to column 38, or adds a single space when the label is 38 bytes or longer:
    // the 7-byte "Status:" gets 31 spaces.
    say(shown + std::string(shown.size() < 38 ? 38 - shown.size() : 1, ' ') + value);
  }

  int query(const std::map<std::string, std::string>& options);
  int change(const std::map<std::string, std::string>& options);
  int create(const std::map<std::string, std::string>& options);
  bool account(const std::map<std::string, std::string>& options, std::string& user, int& status) const;
  bool askLine(const Text& prompt, std::string& answer) const;

  std::string dir_;
  json scenario_;
  // The task from task.json, or null when there is none; create replaces it wholesale and change
  // edits only its user before saveTask.
  json task_;
};

std::string upperCased(std::string text) {
  // Works byte by byte in the default C locale, so only ASCII letters change and bytes of
  // multi-byte characters are left as they are.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    // Two lowercase digits per byte, high nibble first: the byte 0x2F becomes "2f", and a CR
    // becomes "0d".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool isTaskPath(const std::string& name) {
  // The leading backslash is optional, and the comparison ignores ASCII case, so
  // "QAROMG\LogCollectDAILY" and "\qaromg\logcollectdaily" both match.
  const std::string bare = !name.empty() && name[0] == '\\' ? name.substr(1) : name;
  return upperCased(bare) == upperCased(kTaskPath);
}

bool isSystemAccount(const std::string& user) {
  const std::string upper = upperCased(user);
  // An empty /RU counts as SYSTEM, as does NT AUTHORITY\SYSTEM, in any case.
  return upper.empty() || upper == "SYSTEM" || upper == "NT AUTHORITY\\SYSTEM";
}

bool isTimeOfDay(const std::string& value) {
  // Accepts only digits and one or two colons, with neither first nor last: "10:30" and "10:30:00"
  // pass, while "1030", ":30" and "10:30" followed by a CR fail.
  size_t colons = 0;
  for (char c : value) {
    if (c == ':') {
      ++colons;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // An empty value fails the colon count before front() or back() is reached.
  return colons >= 1 && colons <= 2 && value.front() != ':' && value.back() != ':';
}

bool Fake::askLine(const Text& prompt, std::string& answer) const {
  // The prompt has no line end and is flushed, so it shows before the read blocks.
  std::cout << text(prompt);
  std::cout.flush();
  // End of file and an empty line both give false; account then reports that the password could
  // not be read, and create ends with 1 and no message.
  return static_cast<bool>(std::getline(std::cin, answer)) && !answer.empty();
}

// The account of /RU and /RP; false (status set) when it is refused.
bool Fake::account(const std::map<std::string, std::string>& options, std::string& user, int& status) const {
  // Callers reach here only with /RU present: create requires it and change checks for it first.
  user = options.at("/RU");
  if (isSystemAccount(user)) {
    // Every SYSTEM spelling is stored as SYSTEM, and no password is asked for or checked.
    user = "SYSTEM";
    return true;
  }
  std::string password;
  const auto given = options.find("/RP");
  // A /RP of "*", or no /RP at all, prompts on standard input, as the real tool does.
  if (given == options.end() || given->second == "*") {
    if (!askLine(kPasswordPrompt, password)) {
      // Ends the unanswered prompt line, so the error starts on a line of its own.
      std::cout << "\r\n";
      status = fail(kNoPassword);
      return false;
    }
  } else {
    password = given->second;
  }
  // Without a scenario password, any password is accepted, the empty one included; with a scenario
  // password, only an exact match is accepted.
  if (scenario_.contains("password") && scenario_["password"].get<std::string>() != password) {
    status = fail(kWrongPassword);
    return false;
  }
  return true;
}

int Fake::query(const std::map<std::string, std::string>& options) {
  // A missing /TN is a syntax error; with no task.json, or any other name, the answer is
  // not-found.
  if (options.count("/TN") == 0) return fail(kBadSyntax);
  if (!taskExists() || !isTaskPath(options.at("/TN"))) return fail(kNotFound);
  const std::string start = task_.value("startTime", std::string());
  // A task without a start time shows 0:00:00 as the time of its next run.
  const std::string nextRun = "2025/01/02 " + (start.empty() ? std::string("0:00:00") : start);
  say("");
  say(text(kFolder) + "\\" + kTaskFolder);
  const auto format = options.find("/FO");
  // Only /V together with /FO LIST, in any case, gives the detailed listing; any other /FO, or
  // none, gives the table.
  if (options.count("/V") != 0 && format != options.end() && upperCased(format->second) == "LIST") {
    listingLine(kHostName, "QAROHOST");
    listingLine(kTaskNameLabel, std::string("\\") + kTaskPath);
    listingLine(kNextRun, nextRun);
    listingLine(kStatus, text(kReady));
    listingLine(kTaskToRun, task_.value("action", std::string()));
    listingLine(kStartIn, "N/A");
    listingLine(kRunAsUser, task_.value("user", std::string()));
    listingLine(kScheduleType, text(kDaily));
    // The line appears only when startTime is present; an empty startTime still gets a line, with
    // an empty value.
    if (task_.contains("startTime")) listingLine(kStartTime, start);
    listingLine(kStartDate, "2025/01/01");
  } else {
    say(text(kTableHeader));
    say("======================================== ====================== ===============");
    // Pads the name to 41 columns, so the time lines up under the header's second column.
    say(std::string(kTaskName) + std::string(41 - std::string(kTaskName).size(), ' ') + nextRun + "     " +
        text(kReady));
  }
  return 0;
}

int Fake::change(const std::map<std::string, std::string>& options) {
  if (options.count("/TN") == 0) return fail(kBadSyntax);
  if (!taskExists() || !isTaskPath(options.at("/TN"))) return fail(kNotFound);
  // Only /RU changes the task; other options such as /TR or /ST are parsed but not stored, and
  // task.json is rewritten and success reported either way.
  if (options.count("/RU") != 0) {
    std::string user;
    int status = 0;
    if (!account(options, user, status)) return status;
    task_["user"] = user;
  }
  saveTask();
  say(text(kChanged));
  return 0;
}

int Fake::create(const std::map<std::string, std::string>& options) {
  // /ST and /RL are optional; each of these four is required.
  for (const char* needed : {"/TN", "/SC", "/TR", "/RU"}) {
    if (options.count(needed) == 0) return fail(kBadSyntax);
  }
  // The start time is checked before the replace prompt and the password, so a bad /ST fails
  // without asking for anything.
  if (options.count("/ST") != 0 && !isTimeOfDay(options.at("/ST"))) return fail(kBadStartTime);
  // An existing task with this name and no /F asks whether to replace it; only "y" or "Y" goes on.
  if (taskExists() && isTaskPath(options.at("/TN")) && options.count("/F") == 0) {
    std::string answer;
    if (!askLine(kReplacePrompt, answer) || upperCased(answer) != "Y") return kFailure;
  }
  std::string user;
  int status = 0;
  if (!account(options, user, status)) return status;
  const std::string mode = scenario_.value("create", std::string());
  // The error scenario refuses after the account has been accepted, and task.json stays as it was.
  if (mode == "error") return fail(kAccessDenied);
  // The new task replaces the old one entirely, so a start time or run level that is not given
  // again is dropped.
  task_ = json::object();
  task_["user"] = user;
  task_["action"] = options.at("/TR");
  // Schedule and run level are stored upper-cased; the action and start time are stored exactly as
  // given.
  task_["schedule"] = upperCased(options.at("/SC"));
  if (options.count("/RL") != 0) task_["runLevel"] = upperCased(options.at("/RL"));
  if (options.count("/ST") != 0) task_["startTime"] = options.at("/ST");
  saveTask();
  // The warning goes to standard error only after the task is saved, and the success line and
  // status 0 still follow.
  if (mode == "warning") {
    std::cerr << text(kNotAdmin) << "\r\n";
    std::cerr.flush();
  }
  say(text(kCreated));
  return 0;
}

int Fake::run(const std::vector<std::string>& args) {
  // Every run is logged first, even one later refused for syntax; hex keeps quotes, spaces and CR
  // bytes visible to the test.
  json recorded = json::array();
  for (size_t i = 1; i < args.size(); ++i) recorded.push_back(hex(args[i]));
  // Appends one JSON line per run, so the file accumulates across the calls of a test.
  std::ofstream(path("calls.jsonl"), std::ios::binary | std::ios::app) << json{{"argv", recorded}}.dump() << "\n";

  static const char* const kWithValue[] = {"/FO", "/TN", "/RU", "/RP", "/SC", "/RL", "/TR", "/ST"};
  static const char* const kFlags[] = {"/QUERY", "/CHANGE", "/CREATE", "/V", "/F"};
  std::map<std::string, std::string> options;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string word = upperCased(args[i]);
    bool known = false;
    for (const char* option : kWithValue) {
      if (word != option) continue;
      // An option with no following value, or one given twice, is a syntax error.
      if (i + 1 >= args.size() || options.count(word) != 0) return fail(kBadSyntax);
      // The value is taken as it arrived, not upper-cased, and skipped so it is never parsed as an
      // option: "/TN /V" names a task "/V".
      options[word] = args[++i];
      known = true;
    }
    for (const char* flag : kFlags) {
      if (word == flag) {
        // operator[] inserts an empty value, so count() sees the flag later; a repeated flag is
        // accepted.
        options[word];
        known = true;
      }
    }
    if (!known) return fail(kBadSyntax);
  }
  const size_t verbs = options.count("/QUERY") + options.count("/CHANGE") + options.count("/CREATE");
  // Exactly one of the three verbs must be present; none, or two together, is a syntax error.
  if (verbs != 1) return fail(kBadSyntax);
  if (options.count("/QUERY") != 0) return query(options);
  if (options.count("/CHANGE") != 0) return change(options);
  return create(options);
}

}  // namespace

int main(int argc, char** argv) {
  plat::setStdoutBinary();
  plat::setStderrBinary();
  std::string dir;
  // An unset or empty directory ends with 99, a status outside SCHTASKS's 0 and 1, so a test can
  // tell that the fake was not configured.
  if (!plat::getEnvironment("FAKE_SCHTASKS_DIR", dir) || dir.empty()) {
    std::cerr << "fake_schtasks: FAKE_SCHTASKS_DIR is not set\r\n";
    return 99;
  }
  // The Fake reads its files when it is constructed, so scenario.json and task.json are read once
  // per run.
  const int status = Fake(dir).run(plat::utf8Arguments(argc, argv));
  std::cout.flush();
  std::cerr.flush();
  return status;
}
