#pragma once
// Standard error as a byte stream, the counterpart of setStdoutBinary
// (environment.h): a program that must write exact bytes there (CR LF line
// ends of its own) turns off the C runtime's LF to CR LF translation.
// Windows: _setmode(_O_BINARY). POSIX: streams never translate; nothing to do.

namespace plat {

void setStderrBinary();

}  // namespace plat
