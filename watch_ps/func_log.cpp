/*
 * Prefixes messages with "func: " and the function's name before passing them to the common log.
 * Start and end lines add the calling thread's id and go out at TRACE.
 */
#include "watch_ps/func_log.h"

#include "common/log.h"
#include "plat/environment.h"

namespace watch_ps {

namespace {

std::string threadText() { return " ThreadId = " + std::to_string(plat::currentThreadId()); }

}  // namespace

void writeFuncLog(int level, const char* name, const std::string& text) {
  // The name and the text are joined with no separator, so callers begin their text with a space.
  com::writeLog(level, std::string("func: ") + name + text);
}

void writeStartLog(const char* name) { writeFuncLog(com::kLogTrace, name, threadText() + " start."); }

void writeEndLog(const char* name) { writeFuncLog(com::kLogTrace, name, threadText() + " end."); }

}  // namespace watch_ps
