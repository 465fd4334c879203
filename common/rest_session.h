#pragma once
// The REST session of a collector run: the management server's port and
// scheme, the session id, and the session steps login, list and logout.
// All three globals are written on the main thread before any worker starts
// and only read afterwards.
#include <string>
#include <vector>

#include "common/rest_records.h"

namespace com {

extern std::string gRestPort;  // as read from server.xml
extern int gRestIsHttps;       // 0 or 1
extern std::string gSessionId; // empty until login; logout does not clear it

// Logs in and keeps the session id in gSessionId. 0 when gSessionId then
// holds a non-empty id, 1 on any failure.
int loginPlaxorSm();

// Appends one record per registered address of each listed component (its
// BMC address first, then its operating-system address). 0 when the whole
// list was walked (also when nothing matched), 1 on failure; records appended
// before a failure stay in components.
int getPlaxorSmComponents(const std::vector<std::string>& registeredAddresses,
                          std::vector<ComponentInfo>& components);

// Starts the logout detached and returns at once: the client outlives us.
void logoutPlaxorSm();

}  // namespace com
