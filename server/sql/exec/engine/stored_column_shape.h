#pragma once
// What a table column is, as the column definitions of a result describe
// it: the select list's columns and COM_FIELD_LIST share it.
#include "server/sql/exec/result_columns.h"

namespace trelun {

struct FieldInfo;
struct ObjectInfo;

// `field` is one of `table`'s columns (an entry of its m_pFieldInfo).
mysql::StoredColumnShape StoredColumnShapeOf(const FieldInfo& field, const ObjectInfo& table);

// A select item that is a stored column alone, as a result describes it:
// what the column is, not what its first value happens to be (a nullable
// column is not NOT NULL, a DECIMAL has its declared precision and scale,
// a DATETIME its fraction digits). The names refer into `table`.
void DescribeStoredResultColumn(const mysql::ResultSessionView& session, const FieldInfo& field,
                                const ObjectInfo& table, mysql::ResultColumn* column);

}  // namespace trelun
