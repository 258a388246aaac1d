#pragma once
// V$CREATESQL for SHOW CREATE TABLE and SHOW CREATE DATABASE: one row, the
// object's name and the statement that makes it again from its catalogue
// entry (a table's columns with type, NULL-ness, default and
// auto_increment, then its keys; a database's character set; a view's
// statement). A scan that names no object lists nothing; a database the
// session may not see is unknown.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/catalog/views/system_view_frame.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {

class DataFileRegistry;
struct IndexInfo;
struct ObjectInfo;

[[nodiscard]] int32_t FillCreateSqlView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// Column k of `object` (an index into its field array) as CREATE TABLE
// writes it after the name: the type with the character set and collation
// where they are not the table's, and NOT NULL; the DEFAULT value's text
// (empty when it has none); " AUTO_INCREMENT" and " ON UPDATE x"; then
// " COMMENT 'z'".
struct ColumnDefinitionText {
  std::string type;
  std::string default_value;
  std::string tail;
  std::string attributes;
  // The type's parts: the type alone and " NOT NULL" (or " NULL" or
  // nothing); for a text column (not a byte string) its character set,
  // the table's when it has none of its own, and its collation (0: the
  // set's default), else 0 and 0.
  std::string type_name;
  std::string nullness;
  uint8_t charset = 0;
  uint8_t collation = 0;
};
ColumnDefinitionText DescribeColumnDefinition(const ObjectInfo& object, uint32_t k);

// A key as CREATE TABLE writes it before its column list: "PRIMARY KEY",
// "UNIQUE KEY `k`", "FULLTEXT KEY `k`", "FULLTEXT2 KEY `k`", "KEY `k`",
// the last two kinds followed by " USING HASH" for a hash key.
std::string KeyHeadText(const IndexInfo& index);
// Its parts: the kind ("PRIMARY KEY", "UNIQUE KEY", "FULLTEXT KEY",
// "FULLTEXT2 KEY", "KEY") and what follows the name (" USING HASH" or
// nothing).
std::string KeyKindText(const IndexInfo& index);
std::string KeyMethodText(const IndexInfo& index);
// Key part `part`'s prefix length; 0 for a part over the whole column.
uint16_t KeyPartPrefix(const ObjectInfo& object, const IndexInfo& index, int part);
// The same as "(n)"; empty for a part over the whole column.
std::string KeyPartLengthText(const ObjectInfo& object, const IndexInfo& index, int part);
// The table options after the closing parenthesis: " AUTO_INCREMENT=n"
// (the next value, when past 1), " DEFAULT CHARSET=x" and " COMMENT='y'".
std::string TableOptionsText(const ObjectInfo& object);
// The same options one by one, each empty when it is not written.
struct TableOptionTexts {
  std::string auto_increment;  // " AUTO_INCREMENT=n"
  std::string charset;         // " DEFAULT CHARSET=x"
  std::string comment;         // " COMMENT='y'"
};
TableOptionTexts DescribeTableOptions(const ObjectInfo& object);
// " DEFAULT CHARSET=x", with " COLLATE=y" when the collation is not the
// set's default.
std::string DefaultCharsetText(uint8_t charset, uint8_t collation);
// `text` as an SQL string literal in single quotes.
std::string QuotedText(std::string_view text);

// The DATAFILE option of a table in a memory data file, which makes it a
// memory table again when the statement is run; empty for other tables or
// without `files`.
std::string DataFileOptionText(const ObjectInfo& object, DataFileRegistry* files);
// Appends the CREATE TABLE statement of `object` to `text`.
// A session's temporary table is written as CREATE TEMPORARY TABLE under
// `session_name`, the name the session knows it by.
void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text, DataFileRegistry* files = nullptr,
                           const char* session_name = nullptr);

}  // namespace trelun
