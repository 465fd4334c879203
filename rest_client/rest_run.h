#pragma once
// One run of mgr_rest_collect: arguments, result directory, the exchange,
// the judgement and the output, ending in the exit status 0, 1 or 2.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/install_settings.h"
#include "plat/fs.h"
#include "rest_client/answer_output.h"
#include "rest_client/http_exchange.h"

namespace rest {

struct RunContext {
  NetConnector connect;
  std::function<int(com::InstallSettings&)> readSettings;
  std::ostream& out;
  std::ostream& err;
  FileWriter writeFile = plat::writeFileWhole;  // every result file goes through it
};

int runRestCollect(const std::vector<std::string>& words, RunContext& context);

// setPorts: the TCP port of the port_number text; the empty text selects the
// scheme's default. False when the text is not a decimal port number.
bool parsePortNumber(const std::string& text, bool https, int& port);
// "localhost", with ":" and the port unless it is the scheme's default.
std::string hostHeaderValue(int port, bool https);

}  // namespace rest
