#pragma once
// V$PROCESSLIST (SHOW PROCESSLIST, information_schema.PROCESSLIST): one row
// per live session of the session table: id, account, client, database,
// command, seconds in it, state. An account without the Process right sees
// only its own sessions. The statement text of another session is not
// shown: it belongs to that session's thread and may be gone while read.
#include <cstdint>
#include <string_view>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

// The name of a MySQL command number as the process list shows it; every
// number without one (between commands included) is "Sleep".
std::string_view CommandName(uint32_t command);

// Whether the reader sees what other sessions do: with the Process right,
// or as a system session.
bool SeesEverySession(const SystemViewContext& context);

[[nodiscard]] int32_t FillProcessListView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
