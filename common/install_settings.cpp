/*
 * Fills InstallSettings from the NAME=value text of the installation settings file, one line at a
 * time, with applySetting mapping each known name to its field.
 */
#include "common/install_settings.h"

#include "common/text_file.h"
#include "plat/fs.h"

namespace com {

namespace {

void applySetting(const std::string& name, const std::string& value, InstallSettings& settings) {
  if (name == "PLAXOR_ACCOUNT_USER") {
    settings.accountUser = value;
  } else if (name == "PLAXOR_ACCOUNT_PASSWORD") {
    settings.accountPassword = value;
    // An empty PLAXOR_ACCOUNT_PASSWORD value counts as no password, and a later empty line clears
    // an earlier one.
    settings.hasAccountPassword = !value.empty();
  } else if (name == "SERVER_CERT_FILE") {
    settings.serverCertFile = value;
  } else if (name == "CIPHER_KEY") {
    settings.cipherKeyHex = value;
  } else if (name == "CIPHER_IV") {
    settings.cipherIvHex = value;
  }
}

}  // namespace

void parseInstallSettings(const std::string& text, InstallSettings& settings) {
  for (const std::string& line : splitTextLines(text)) {
    // Only a '#' in the first column marks a comment. An indented '#' line is treated like any
    // other line and is skipped only when it lacks '='.
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    applySetting(line.substr(0, eq), line.substr(eq + 1), settings);
  }
}

int readInstallSettings(InstallSettings& settings) {
  std::string text;
  const int status = plat::readFile(kInstallSettingsFile, text);
  if (status != 0) return status;
  parseInstallSettings(text, settings);
  return 0;
}

}  // namespace com
