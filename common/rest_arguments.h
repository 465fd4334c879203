#pragma once
// Where mgr_rest_collect's leading arguments stand on its command line, the
// same for every processing kind, counted as the C runtime counts them: word 0
// is the program's own path. The collectors build the command lines and the
// client reads them: both take the places from here.
#include <cstddef>

namespace com {

constexpr size_t kRestKindWord = 1;       // processing_kind
constexpr size_t kRestPortWord = 2;       // port_number
constexpr size_t kRestHttpsWord = 3;      // http_or_https
constexpr size_t kRestSessionIdWord = 4;  // session_id (every kind but login)

}  // namespace com
