// V$OBJECT, V$SCHEMATABLE, V$DICTIONARY and V$SEQUENCE: walks of a
// database's name maps. The maps are read without a lock while DDL may run;
// the walk holds an EpochGuard, so no entry it meets is freed under it.
#include <atomic>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/catalog_views.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/view_file_figures.h"
#include "server/catalog/views/view_rights.h"
#include "server/system/data_file_registry.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// Columns (0-based cells) of V$OBJECT; V$SCHEMATABLE shares the first four.
enum ObjectColumn : uint32_t {
  kDataId,
  kObjectId,
  kObjectName,
  kObjectType,
  kFileNo,
  kFieldNum,
  kRowNum,
  kMaxTrans,
  kTotalBlocks,
  kFreeBlocks,
  kImplementClass,
  kTablespaceName,
  kTablespaceType,
  kSchema,
  kTotalSize,
  kObjectColumns,
};
// V$SCHEMATABLE: DATAID, OBJECTID, OBJECTNAME, OBJECTTYPE, FILENO, ROWNUM, MAXTRANS.
constexpr uint32_t kSchemaTableColumns = 7;
// V$SEQUENCE: SEQNAME and SCHEMA are what a sequence's descriptor holds.
constexpr uint32_t kSequenceName = 1;
constexpr uint32_t kSequenceSchema = 9;
constexpr uint32_t kSequenceColumns = 10;
constexpr int32_t kSequenceSchemaColumn = 10;  // 1-based, for the narrowing

constexpr size_t kTablespaceTextSize = 72;
// The shared-memory prefix of stored tablespace names, not shown.
constexpr std::string_view kGlobalPrefix = "Global\\";

int32_t LiveFieldCount(const ObjectInfo& object) {
  int32_t live = 0;
  for (uint32_t k = 0; k < object.m_nFieldNum && k < object.m_nFieldArraySize; ++k) {
    if (object.m_pFieldInfo != nullptr && object.m_pFieldInfo[k].m_nFieldNo != 0) ++live;
  }
  return live;
}

// What V$OBJECT shows of an object's file record, copied under the
// registry's lock so a file command cannot free it meanwhile.
struct FileRecordText {
  bool exists = false;
  char tablespace[kTablespaceTextSize] = {};
  const char* kind = "";
};

FileRecordText ReadFileRecord(DataFileRegistry* files, uint8_t file_no) {
  FileRecordText record;
  if (files == nullptr) return record;
  LockPairScope hold(files->lock());
  const QuoltFileEntry* entry = files->entry(file_no);
  if (entry == nullptr) return record;
  std::string_view name = entry->mapping_name;
  if (name.starts_with(kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
  const size_t length = std::min(name.size(), sizeof record.tablespace - 1);
  std::memcpy(record.tablespace, name.data(), length);
  record.exists = true;
  record.kind = FileKindName(entry->file_type);
  return record;
}

void SetRowCount(const ObjectInfo& object, ValueCell& cell) {
  if (object.m_pRowCount == nullptr) return;
  // The counter lives in the file's packed table entry (4-byte aligned), where an
  // 8-byte atomic view is not allowed; the count shown is a snapshot anyway.
  uint64_t count = 0;
  std::memcpy(&count, object.m_pRowCount, sizeof count);
  SetValueBigint(cell, static_cast<int64_t>(count));
}

// The cells V$OBJECT and V$SCHEMATABLE share, in V$OBJECT's numbering up
// to OBJECTTYPE.
void SetObjectHead(const ObjectInfo& object, const MapStringKey& key, SystemViewRow& row) {
  SetValueBigint(row.cells[kDataId], static_cast<int64_t>(object.m_nDataID));
  SetValueInt(row.cells[kObjectId], object.m_nObjectID);
  SetViewText(row.cells[kObjectName], key.text);
  SetViewText(row.cells[kObjectType], ObjectKindName(object.m_nObjectType));
}

void SetObjectFile(SystemViewContext& context, const ObjectInfo& object, const FileRecordText& record,
                   SystemViewRow& row) {
  ObjectSpaceFigures space;
  const bool has_file_object = record.exists && context.file_figures != nullptr &&
                               context.file_figures->ObjectSpace(object.m_nFileNo, object.m_nObjectID,
                                                                 object.m_nObjectType, space);
  if (has_file_object) {
    SetValueInt(row.cells[kTotalBlocks], space.total_blocks);
    SetValueInt(row.cells[kFreeBlocks], space.free_blocks);
  }
  SetValueBigint(row.cells[kTotalSize], has_file_object ? space.total_bytes : 0);
  SetViewText(row.cells[kTablespaceName], record.tablespace);
  SetViewText(row.cells[kTablespaceType], record.kind);
}

// Calls `visit(value, key)` for each entry of a name map, in the map's
// order; stops at the first code that is not kOk.
template <typename Visit>
int32_t WalkNameMap(const CMapString& map, Visit&& visit) {
  EpochGuard epoch;
  const CMapString::Node* node = map.GetFirst();
  int32_t code = kOk;
  while (node != nullptr && code == kOk) {
    MapStringKey key;
    void* value = nullptr;
    map.GetNext(node, &key, &value, &node);
    if (value != nullptr) code = visit(value, key);
  }
  return code;
}

// The user objects of the database's name map (id 100 or more) that the
// session may see, but for the tables an ALTER TABLE works with.
template <typename Visit>
int32_t WalkUserObjects(const DatabaseInfo& database, const ViewRights& rights, Visit&& visit) {
  return WalkNameMap(database.m_mapObjects, [&](void* value, const MapStringKey& key) {
    const auto& object = *static_cast<const ObjectInfo*>(value);
    if (object.m_nObjectID < kFirstUserObjectId || IsAlterWorkTable(object) || IsTemporaryTable(object)) return kOk;
    if (!rights.SeesObject(database.m_nDatabaseNo, object.m_nObjectID)) return kOk;
    return visit(object, key);
  });
}

}  // namespace

const char* FileKindName(uint8_t file_kind) {
  switch (file_kind) {
    case 1: return "SYSFILE";
    case 2: return "DATAFILE";
    case 3: return "TREEFILE";
    case 4: return "KVFILE";
    case 10: return "TABLEFILE";
    case 11: return "INDEXFILE";
    default: return "UNKNOWN";
  }
}

int32_t FillObjectView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kObjectColumns) return kInvalidDataType;
  const ViewRights rights(context.session, context.accounts);
  return WalkSchemas(context, scan, kSchema + 1, [&](const DatabaseInfo& database, const SchemaText& schema) {
    return WalkUserObjects(database, rights, [&](const ObjectInfo& object, const MapStringKey& key) {
      if (IsDropping(object)) return kOk;
      const FileRecordText record = object.m_nObjectType != static_cast<uint8_t>(ObjectKind::SystemView)
                                        ? ReadFileRecord(context.data_files, object.m_nFileNo)
                                        : FileRecordText{};
      SetObjectHead(object, key, row);
      SetValueInt(row.cells[kFileNo], object.m_nFileNo);
      SetValueInt(row.cells[kFieldNum], LiveFieldCount(object));
      SetRowCount(object, row.cells[kRowNum]);
      SetValueInt(row.cells[kMaxTrans], object.m_nMaxTrans);
      SetValueInt(row.cells[kImplementClass], object.m_nImplementClass);
      SetObjectFile(context, object, record, row);
      SetViewText(row.cells[kSchema], schema.view());
      return OfferViewRow(scan, row);
    });
  });
}

int32_t FillSchemaTableView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kSchemaTableColumns) return kInvalidDataType;
  if (context.session == nullptr || context.dictionary == nullptr) return kNullArgument;
  const DatabaseInfo* database = context.session->database.load(std::memory_order_acquire);
  if (database == nullptr) return kNoDatabaseSelected;
  const ViewRights rights(context.session, context.accounts);
  return WalkUserObjects(*database, rights, [&](const ObjectInfo& object, const MapStringKey& key) {
    SetObjectHead(object, key, row);
    SetValueInt(row.cells[4], object.m_nFileNo);
    SetRowCount(object, row.cells[5]);
    SetValueInt(row.cells[6], object.m_nMaxTrans);
    return OfferViewRow(scan, row);
  });
}

int32_t FillDictionaryView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 5) return kInvalidDataType;
  if (context.dictionary == nullptr) return kNullArgument;
  const DatabaseInfo* database = context.dictionary->GetDatabase(kSystemDatabase);
  if (database == nullptr) return kOk;
  SchemaText schema;
  schema.SetName(*database);
  return WalkNameMap(database->m_mapObjects, [&](void* value, const MapStringKey& key) {
    const auto& object = *static_cast<const ObjectInfo*>(value);
    if (object.m_nImplementClass != kSystemTableClass || IsDropping(object)) return kOk;
    SetValueInt(row.cells[0], object.m_nObjectID);
    SetViewText(row.cells[1], key.text);
    SetViewText(row.cells[2], "System");
    SetValueInt(row.cells[3], LiveFieldCount(object));
    SetViewText(row.cells[4], schema.view());
    return OfferViewRow(scan, row);
  });
}

int32_t FillSequenceView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kSequenceColumns) return kInvalidDataType;
  const ViewRights rights(context.session, context.accounts);
  return WalkSchemas(context, scan, kSequenceSchemaColumn, [&](const DatabaseInfo& database, const SchemaText& schema) {
    if (!rights.SeesDatabase(database.m_nDatabaseNo)) return kOk;
    return WalkNameMap(database.m_mapSequences, [&](void* value, const MapStringKey&) {
      const auto& sequence = *static_cast<const SequenceInfo*>(value);
      SchemaText name;
      name.Set(ReadTextField(sequence.m_sSequenceName, kSequenceNameSize));
      SetViewText(row.cells[kSequenceName], name.view());
      SetViewText(row.cells[kSequenceSchema], schema.view());
      return OfferViewRow(scan, row);
    });
  });
}

}  // namespace trelun
