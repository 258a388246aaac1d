#pragma once
// Views that describe the server rather than the data, with fixed rows:
// V$ENGINES (SHOW ENGINES), V$ENGINESTATUS (SHOW ENGINE … STATUS),
// V$CHARSET (SHOW CHARACTER SET) and V$COLLATIONS (SHOW COLLATION).
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

[[nodiscard]] int32_t FillEnginesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillEngineStatusView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillCharsetView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillCollationsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
