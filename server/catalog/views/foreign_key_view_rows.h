#pragma once
// What the constraint views show of one foreign key: its own columns'
// names, the referenced table's schema, and the key of the referenced
// table that serves it (MySQL's UNIQUE_CONSTRAINT_NAME).
#include <cstdint>
#include <string_view>

namespace trelun {

class CDictionaryManage;
struct ForeignKeyInfo;
struct ObjectInfo;

// The name of column `number` of `object` ("" when it has none).
std::string_view ColumnNameOf(const ObjectInfo& object, uint8_t number);
// The referenced table's schema as written in its database's name.
std::string_view ReferencedSchemaOf(const CDictionaryManage& dictionary, const ForeignKeyInfo& key);
// "PRIMARY" or the name of the referenced table's first key that leads
// with the referenced columns; empty when that table does not exist.
std::string_view ServingKeyName(const CDictionaryManage& dictionary, const ForeignKeyInfo& key);
// "RESTRICT", "CASCADE", "SET NULL" or "NO ACTION".
std::string_view ReferenceRuleText(uint8_t action);

}  // namespace trelun
