#pragma once
// AS OF TIMESTAMP 'local date and time': the instant in the form of the
// server's transaction timestamps (100-nanosecond units since 1601-01-01
// UTC, shifted left by 5 bits). The local zone's offset is the one in
// force at that instant, daylight saving and part-hour zones included.
#include <cstdint>

#include "core/dates/as_of_instant.h"

namespace trelun {

class ServerSqlParser;
struct TokenList;

// Token `literal` must be a date and time quoted with ' or " (at most 31
// characters); 505 with errorWord on it otherwise.
[[nodiscard]] int32_t ReadAsOfTimestamp(ServerSqlParser& parser, TokenList& tokens, int32_t literal,
                                        uint64_t& timestamp);

}  // namespace trelun
