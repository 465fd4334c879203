#pragma once
// The installation's own settings, kept out of the code: the management
// account, the management server's certificate and the password cipher's key
// and IV. One file, "inf\\qaro_settings.ini", readable by administrators only.
// Its values are never logged or printed.
//
// Syntax: one NAME=value per line; the value is everything after the first
// '=' up to the line end (a CR before the line end is not part of it), taken
// as UTF-8 bytes without trimming. Blank lines and lines starting with '#'
// are skipped; unknown names are ignored; a later line overrides an earlier one.
//   PLAXOR_ACCOUNT_USER      the management account (default TELVARRESTADMIN)
//   PLAXOR_ACCOUNT_PASSWORD  its password (no default)
//   SERVER_CERT_FILE         the management server's certificate (PEM), relative
//                            to the installation directory or absolute
//   CIPHER_KEY               the cipher's 32-byte key, 64 hex digits
//   CIPHER_IV                the cipher's 16-byte IV, 32 hex digits
#include <string>

namespace com {

constexpr const char* kInstallSettingsFile = "inf\\qaro_settings.ini";
constexpr const char* kDefaultAccountUser = "TELVARRESTADMIN";

struct InstallSettings {
  std::string accountUser = kDefaultAccountUser;
  std::string accountPassword;
  bool hasAccountPassword = false;
  std::string serverCertFile;
  std::string cipherKeyHex;
  std::string cipherIvHex;
};

// Reads the settings file. Returns 0, or the system's error code when the file
// cannot be read (2 when it is missing); settings then keep their defaults.
int readInstallSettings(InstallSettings& settings);
// Parses the text of a settings file.
void parseInstallSettings(const std::string& text, InstallSettings& settings);

}  // namespace com
