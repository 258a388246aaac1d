#pragma once
// What the catalogue views show of stored views: SHOW CREATE VIEW (and
// SHOW CREATE TABLE of a view) as V$CREATESQL's row, and V$VIEWS
// (information_schema VIEWS), one row per view the session may see. The
// statement shown is made from the view's name and its SELECT as written;
// the definer is not kept, so none is shown.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct ObjectInfo;

// V$CREATESQL's row for the view the SHOW names: 1146 / 1347 as MySQL when
// the name is no view.
[[nodiscard]] int32_t FillCreateViewRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

[[nodiscard]] int32_t FillViewsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// "CREATE ALGORITHM=UNDEFINED SQL SECURITY DEFINER VIEW `name` AS select".
void AppendCreateViewText(const ObjectInfo& view, ViewTextBuilder& text);

}  // namespace trelun
