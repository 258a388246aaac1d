/*
 * Turns a catalogue column into the shape that result metadata is built from. Most of it is copied
 * from the column's FieldInfo, while member width and signedness need the table's fuller
 * definition, which may be absent. The description of a select item starts from the same shape and
 * then adds the names and static type.
 */
#include "server/sql/exec/engine/stored_column_shape.h"

#include <cstring>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/text/text_field.h"
#include "core/values/conversions/member_text.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

// The table's full definition of the column, when the table has them.
const TableFieldInfo* DefinitionOf(const FieldInfo& field, const ObjectInfo& table) {
  const TableSchema* schema = table.m_pTableSchema;
  if (schema == nullptr || schema->m_pTableFieldInfo == nullptr || table.m_pFieldInfo == nullptr) return nullptr;
  // The two arrays run in parallel, so the column's position in one finds its definition in the
  // other: the third entry gives index 2. This holds only for a reference into the table's own
  // array, not for a copy of the entry.
  const ptrdiff_t index = &field - table.m_pFieldInfo;
  if (index < 0 || index >= table.m_nFieldArraySize) return nullptr;
  return &schema->m_pTableFieldInfo[index];
}

// The characters of the column's longest value when it is an ENUM or a SET
// (its member list is in the table's full column definitions); else 0.
uint32_t MemberWidthOf(const FieldInfo& field, const TableFieldInfo* definition) {
  const auto type = static_cast<ValueType>(field.m_nValueType);
  if ((type != ValueType::Enum && type != ValueType::Set) || definition == nullptr) return 0;
  // A SET value can join several members, so the kind matters: for members 'a' and 'bc' the
  // longest ENUM value is 'bc', 2 characters, and the longest SET value 'a,bc', 4.
  return MemberTextWidth(*definition, type == ValueType::Set);
}

// Without a full definition the column counts as signed. A BIT column is never reported as
// unsigned here, even when it is stored as an integer.
bool IsUnsignedInteger(const FieldInfo& field, const TableFieldInfo* definition) {
  const auto type = static_cast<ValueType>(field.m_nValueType);
  const bool integer = type == ValueType::TinyInt || type == ValueType::SmallInt || type == ValueType::Int ||
                       type == ValueType::Bigint;
  return integer && definition != nullptr && definition->m_bUnsigned != 0 && field.m_nMySQLType != kMySqlTypeBit;
}

}  // namespace

mysql::StoredColumnShape StoredColumnShapeOf(const FieldInfo& field, const ObjectInfo& table) {
  mysql::StoredColumnShape shape;
  shape.type = static_cast<ValueType>(field.m_nValueType);
  shape.length = field.m_nLength;
  shape.scale = static_cast<int8_t>(field.m_nScale);
  shape.nullable = field.m_bNullable != 0;
  shape.primary_key = field.m_bPrimaryKey != 0;
  shape.user_object = table.m_nObjectID >= kFirstUserObjectId;
  const TableFieldInfo* definition = DefinitionOf(field, table);
  shape.member_width = MemberWidthOf(field, definition);
  shape.is_unsigned = IsUnsignedInteger(field, definition);
  shape.year = field.m_nMySQLType == kMySqlTypeYear;
  return shape;
}

void DescribeStoredResultColumn(const mysql::ResultSessionView& session, const FieldInfo& field,
                                const ObjectInfo& table, mysql::ResultColumn* column) {
  mysql::StoredColumnShape shape = StoredColumnShapeOf(field, table);
  // Set whatever the table's id is, and before the call below, which derives the definition's
  // fields from the shape.
  shape.user_object = true;
  mysql::ColumnDefinition& definition = column->definition;
  mysql::StoredColumnFieldsFor(session, shape, false, &definition);
  // Both names are the table's own, so an alias used in the query does not show here.
  definition.table = definition.org_table = ReadTextField(table.m_sObjectName, kObjectNameSize);
  definition.org_name = ReadTextField(field.m_sFieldName, kFieldNameSize);
  column->static_type = shape.type;
  column->expression = false;
}

}  // namespace trelun
