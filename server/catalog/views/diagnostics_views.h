#pragma once
// V$WARNINGS (SHOW WARNINGS) and V$ERRORS (SHOW ERRORS): the conditions the
// session's last statement raised, oldest first, as its diagnostics area
// keeps them (all levels for V$WARNINGS, errors only for V$ERRORS).
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

[[nodiscard]] int32_t FillWarningsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillErrorsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
