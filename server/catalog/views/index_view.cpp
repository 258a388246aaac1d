// V$INDEXES (SHOW INDEX): one row per key column of each index, in the
// order of the object's index list (ordinary, unique, then the primary
// key), or of every index of every object the session may see.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/create_table_text.h"
#include "server/catalog/views/index_column_text.h"
#include "server/catalog/views/key_cardinality.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/object_map_walk.h"
#include "server/catalog/views/shown_index_order.h"
#include "server/catalog/views/shown_object.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {
namespace {

enum IndexesColumn : uint32_t {
  kTable,
  kNonUnique,
  kKeyName,
  kSeqInIndex,
  kColumnName,
  kCollation,
  kCardinality,
  kSubPart,
  kPacked,
  kNull,
  kIndexType,
  kComment,
  kIndexComment,
  kVisible,
  kExpression,
  kIndexesColumns,
};

}  // namespace

const char* IndexTypeText(uint8_t key_type) {
  // Hash keys of memory tables, named as MySQL names them for its tools.
  if (key_type >= 1 && key_type <= 4) return "HASH";
  if (key_type <= 10) return "KV";
  if (key_type == 18 || key_type == 25) return "FULLTEXT";
  return "BTREE";
}

namespace {

// Every object of every database the session may see, once each: an entry
// of a database's map that belongs to another database is a second name.
template <typename Visit>
int32_t WalkVisibleObjects(const CDictionaryManage& dictionary, const ViewRights& rights, Visit&& visit) {
  return WalkEveryDatabase(dictionary, [&](const DatabaseInfo& database, const SchemaText&) {
    return WalkDatabaseObjects(database, rights, [&](const ObjectInfo& object, const MapStringKey&) {
      return object.m_nDatabaseNo == database.m_nDatabaseNo ? visit(object) : kOk;
    });
  });
}

}  // namespace

int32_t KeyColumnText(const IndexInfo& index, const ObjectInfo& object, int k, ViewTextBuilder& text,
                      bool& nullable) {
  nullable = true;
  const uint8_t column = index.m_nKeyFields[k];
  if (column == kKeyOnJsonColumn) {
    AppendIndexPathText(index.m_pKeyPath, index.m_nIndexType, text);
  } else if (const FieldInfo* field = ObjectField(object, column); field != nullptr) {
    const TerminatedField column_name(field->m_sFieldName);
    text.Append(column_name.view());
    nullable = field->m_bNullable != 0;
  }
  return text.ok() ? kOk : kOutOfMemory;
}

int32_t SetSubPartCell(const IndexInfo& index, const ObjectInfo& object, int k, ViewTextBuilder& text,
                       ValueCell& cell) {
  const uint16_t prefix = KeyPartPrefix(object, index, k);
  if (prefix == 0) {
    SetValueNull(cell);
    return kOk;
  }
  text.AppendNumber(prefix);
  if (!text.ok()) return kOutOfMemory;
  SetViewText(cell, text.view());
  return kOk;
}

int32_t FillIndexesRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan, const IndexInfo& index,
                        const ObjectInfo& object) {
  if (row.cell_count < kIndexesColumns) return kInvalidDataType;
  const TerminatedField table(object.m_sObjectName);
  const TerminatedField name(index.m_sIndexName);
  const bool primary = index.m_nIndexKind == kPrimaryIndexKind;
  const int columns = KeyColumnCount(index);
  // A disabled index (its state byte set) is kept but not used.
  for (int k = 0; k < columns; ++k) {
    ViewTextBuilder path(context.pool);
    SetViewText(row.cells[kTable], table.view());
    SetValueInt(row.cells[kNonUnique], primary || index.m_nIndexKind == kUniqueIndexKind ? 0 : 1);
    SetViewText(row.cells[kKeyName], primary ? std::string_view("PRIMARY") : name.view());
    SetValueInt(row.cells[kSeqInIndex], k + 1);
    bool nullable = true;
    if (int32_t code = KeyColumnText(index, object, k, path, nullable); code != kOk) return code;
    SetViewText(row.cells[kColumnName], path.view());
    SetViewText(row.cells[kCollation], "A");
    if (const auto cardinality = KeyCardinality(object, index, k)) {
      // The view's column is a 32-bit INT.
      SetValueInt(row.cells[kCardinality], static_cast<int32_t>(std::min<int64_t>(*cardinality, INT32_MAX)));
    } else {
      SetValueNull(row.cells[kCardinality]);
    }
    ViewTextBuilder prefix(context.pool);
    if (int32_t code = SetSubPartCell(index, object, k, prefix, row.cells[kSubPart]); code != kOk) return code;
    SetValueNull(row.cells[kPacked]);
    SetViewText(row.cells[kNull], nullable ? "YES" : "");
    SetViewText(row.cells[kIndexType], IndexTypeText(index.m_nIndexType));
    SetViewText(row.cells[kComment], "");
    SetViewText(row.cells[kIndexComment], "");
    SetViewText(row.cells[kVisible], index.m_bState != 0 ? "NO" : "YES");
    if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
  }
  return kOk;
}

int32_t FillIndexesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kIndexesColumns) return kInvalidDataType;
  if (context.dictionary == nullptr) return kNullArgument;
  EpochGuard epoch;
  auto list = [&](const ObjectInfo& object) {
    for (const IndexInfo* index : ShownIndexOrder(object)) {
      if (int32_t code = FillIndexesRows(context, row, scan, *index, object); code != kOk) return code;
    }
    return kOk;
  };
  // A SHOW naming a table lists its indexes; any other scan every index.
  if (context.show_argument && context.show_object != nullptr) {
    const ObjectInfo* object = nullptr;
    if (int32_t code = FindShownObject(context, object); code != kOk || object == nullptr) return code;
    return list(*object);
  }
  const ViewRights rights(context.session, context.accounts);
  if (!rights.known()) return kAccessDenied;
  return WalkVisibleObjects(*context.dictionary, rights, list);
}

}  // namespace trelun
