/*
 * Describes a table's columns as result set metadata without running a query. Describe copies the
 * names into members, picks and orders the live fields, then fills one column entry per field; a
 * further call replaces what the previous one left.
 */
#include "server/sql/exec/engine/field_list_columns.h"

#include <algorithm>
#include <cstring>

#include "core/text/text_field.h"
#include "server/catalog/dictionary/extra_json_slot.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/sql/exec/engine/stored_column_shape.h"

namespace trelun {

void FieldListColumns::Describe(const ObjectInfo& table, std::string_view schema,
                                const mysql::ResultSessionView& session) {
  schema_.assign(schema);
  table_.assign(ReadTextField(table.m_sObjectName, kObjectNameSize));
  // The live columns (a dropped one keeps its entry with number 0), in
  // their displayed order.
  std::vector<const FieldInfo*> fields;
  // A table without a field array gives an empty column list. The extra JSON field is left out as
  // well.
  for (uint32_t i = 0; table.m_pFieldInfo != nullptr && i < table.m_nFieldArraySize; ++i) {
    const FieldInfo& field = table.m_pFieldInfo[i];
    if (field.m_nFieldNo != 0 && !IsExtraJsonField(field)) fields.push_back(&field);
  }
  // Fields with equal positions keep their array order: positions 2, 1, 1 come out as entries 1,
  // 2, 0.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const FieldInfo* a, const FieldInfo* b) { return a->m_nPosition < b->m_nPosition; });
  names_.clear();
  for (const FieldInfo* field : fields) {
    // The length is bounded because a name that fills its field has no closing zero.
    names_.emplace_back(field->m_sFieldName, strnlen(field->m_sFieldName, kFieldNameSize));
  }
  columns_.assign(fields.size(), mysql::ResultColumn{});
  // names_ and columns_ were both built from the sorted fields, so index i means the same field in
  // all three.
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldInfo& field = *fields[i];
    mysql::ResultColumn& column = columns_[i];
    column.expression = false;
    column.static_type = static_cast<ValueType>(field.m_nValueType);
    mysql::ColumnDefinition& definition = column.definition;
    definition.schema = schema_;
    definition.table = definition.org_table = table_;
    definition.name = definition.org_name = names_[i];
    const mysql::StoredColumnShape shape = StoredColumnShapeOf(field, table);
    mysql::StoredColumnFieldsFor(session, shape, true, &definition);
  }
}

}  // namespace trelun
