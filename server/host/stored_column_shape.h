#pragma once
// What a table column is, as the column definitions of a result describe
// it: the select list's columns and COM_FIELD_LIST share it.
#include "server/protocol/mysql/protocol_bson.h"

namespace trelun {

struct FieldInfo;
struct ObjectInfo;

// `field` is one of `table`'s columns (an entry of its m_pFieldInfo).
mysql::StoredColumnShape StoredColumnShapeOf(const FieldInfo& field, const ObjectInfo& table);

}  // namespace trelun
