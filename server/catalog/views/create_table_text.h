#pragma once
// V$CREATESQL for SHOW CREATE TABLE and SHOW CREATE DATABASE: one row, the
// object's name and the statement that makes it again from its catalogue
// entry (a table's columns with type, NULL-ness, default and
// auto_increment, then its keys; a database's character set; a view's
// statement). A scan that names no object lists nothing; a database the
// session may not see is unknown.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct ObjectInfo;

[[nodiscard]] int32_t FillCreateSqlView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// Appends the CREATE TABLE statement of `object` to `text`.
void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text);

}  // namespace trelun
