#include "reg_user/user_arguments.h"

#include <cctype>

#include "reg_user/exit_codes.h"
#include "reg_user/messages.h"

namespace reg_user {

namespace {

std::string upperCased(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

int invalidArguments(std::ostream& out) {
  out << kInvalidArguments << '\n' << kUsageLine << '\n';
  return kExitInvalidArguments;
}

// Takes the value after an option; false when there is none or the field
// already holds a non-empty value.
bool takeValue(const std::vector<std::string>& args, size_t& i, std::string& field) {
  if (i + 1 >= args.size() || !field.empty()) return false;
  field = args[++i];
  return true;
}

}  // namespace

int parseUserArguments(const std::vector<std::string>& args, UserArguments& parsed, std::ostream& out) {
  parsed = UserArguments{};
  // /? wins over everything else, wherever it stands.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "/?") {
      out << kUsageLine << '\n';
      return kParseUsageShown;
    }
  }
  if (args.size() < 5) return invalidArguments(out);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string option = upperCased(args[i]);
    if (option == "/U") {
      if (!takeValue(args, i, parsed.user)) return invalidArguments(out);
    } else if (option == "/P") {
      if (!takeValue(args, i, parsed.password)) return invalidArguments(out);
    }
  }
  return 0;
}

}  // namespace reg_user
