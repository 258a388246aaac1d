#pragma once
// V$CREATESQL for SHOW CREATE TABLE: one row, the table's name and the
// CREATE TABLE statement that makes it again from its catalogue entry (its
// columns with type, NULL-ness, default and auto_increment, then its keys).
// A scan that names no table, or names a view, lists nothing.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct ObjectInfo;

[[nodiscard]] int32_t FillCreateSqlView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// Appends the CREATE TABLE statement of `object` to `text`.
void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text);

}  // namespace trelun
