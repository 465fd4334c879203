#pragma once
// Reading watch.conf into the collection item table (common/config_table.h).
//
// Line syntax: "key = value"; everything from the first '/' or '#' on is a
// comment (so no value can hold either); blanks and tabs around key and value
// are dropped; lines are lower-cased first, so keys and "on"/"off" take any
// letter case. A key names every row that carries it; an unknown key is
// ignored. A CR before the line end is not part of the line.
#include <ostream>
#include <string>

namespace com {

enum : int {
  kConfigModeCollect = 0,  // a collection run: nothing on the console
  kConfigModeCheck = 1,    // CHKCFG: reports every rejected line on the console
};

// Resets the live table to the defaults, then applies every line of
// watch.conf. 0 when every line was accepted, else 100 (the first failing
// line's status). A file that cannot be read: mode 0 logs it and returns 0,
// mode 1 reports it on the console and returns 100; the defaults stay.
int readConfigFile(int mode);
// The same with the console report going to the given stream.
int readConfigFile(int mode, std::ostream& console);

// Applies one lower-cased line: 0, or 100 when rejected.
int applyConfigLine(const std::string& line);
// Splits off the comment and cuts the line at the first '=' into trimmed key
// and value. 0, or 100 (key and value empty) for text without '='.
int splitConfigLine(const std::string& line, std::string& key, std::string& value);
// Drops blanks and tabs (no other white space) at both ends.
std::string trimBlanks(const std::string& text);

}  // namespace com
