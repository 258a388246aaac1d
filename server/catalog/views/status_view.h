#pragma once
// V$STATUS (SHOW STATUS): the server's status counters, 121 rows of
// VARIABLE_NAME and VALUE. SHOW GLOBAL STATUS shows the process-wide
// totals of the counters a session also keeps; SHOW STATUS the session's.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

inline constexpr int kStatusRowCount = 121;

// kNullArgument without a session; else the code of the first failing
// check or sink, or kOk.
[[nodiscard]] int32_t FillStatusView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
