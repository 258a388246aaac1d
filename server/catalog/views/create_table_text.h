#pragma once
// V$CREATESQL for SHOW CREATE TABLE and SHOW CREATE DATABASE: one row, the
// object's name and the statement that makes it again from its catalogue
// entry (a table's columns with type, NULL-ness, default and
// auto_increment, then its keys; a database's character set). A scan that
// names no object, or names a view, lists nothing; a database the session
// may not see is unknown.
#include <cstdint>
#include <string>

#include "server/catalog/views/system_view_frame.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct ObjectInfo;

[[nodiscard]] int32_t FillCreateSqlView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// Column k of `object` (an index into its field array) as CREATE TABLE
// writes it after the name: the type with NOT NULL, the DEFAULT value's
// text (empty when it has none), then " AUTO_INCREMENT" and " ON UPDATE x".
struct ColumnDefinitionText {
  std::string type;
  std::string default_value;
  std::string tail;
};
ColumnDefinitionText DescribeColumnDefinition(const ObjectInfo& object, uint32_t k);

// Appends the CREATE TABLE statement of `object` to `text`.
void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text);

}  // namespace trelun
