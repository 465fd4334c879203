#pragma once
// The message form of this program's own functions: "func: " and the
// function's name, directly followed by the message's own text; start and
// end lines carry the calling thread's id.
#include <string>

namespace watch_ps {

// "func: " + name + text, at level.
void writeFuncLog(int level, const char* name, const std::string& text);
// "func: <name> ThreadId = <id> start." and "... end.", at TRACE.
void writeStartLog(const char* name);
void writeEndLog(const char* name);

}  // namespace watch_ps
