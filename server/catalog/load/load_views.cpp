// View records (kind 5): each live one becomes a view descriptor (kind 6)
// with its columns and its definition text, in the object-id map and, while
// its database exists, in that database's object map.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/record_builds.h"

namespace trelun {
namespace {

// Loads view records in two steps: LoadViewData gathers a record's data pieces into one buffer,
// and BuildViewFromRecord checks the offsets in the record against that buffer before it allocates
// and fills a descriptor. The first unreadable record ends the load of the block with an error,
// while deleted ones are logged and passed over. A view is built before its database is looked up,
// so damage is reported even for a view that would then be dropped. Descriptors registered before
// a failure stay registered.
constexpr LoaderMessages kViewMessages{
    "LoadViewData", 131006001, 131006002, 131006004, false, "视图", "view", 131006003};
// The largest count that the one-byte m_nFieldNum can hold.
constexpr int32_t kMostViewColumns = 255;

// Where the parts lie in the data: kOk, or 15 with the part named.
int32_t CheckParts(const ViewRecord& record, int64_t length, const char** what) {
  // Used for range arithmetic only; its null pointer is never read.
  const RecordRange whole{nullptr, length};
  *what = "view text";
  if (!whole.Holds(record.text_offset, record.text_length)) return kBlockStructureDamaged;
  // The select part is counted from the start of the view text, not of the data. With a text of
  // 100 bytes, offset 40 and length 60 pass and length 61 does not. The 64-bit sum keeps large
  // values from wrapping.
  if (int64_t{record.select_offset} + record.select_length > record.text_length) return kBlockStructureDamaged;
  *what = "view column list";
  // The sign test must come first, because the remainder is taken in unsigned arithmetic, where a
  // negative size would become a huge positive one.
  if (record.column_list_size < 0 || record.column_list_size % sizeof(ViewColumnEntry) != 0 ||
      record.column_list_size / static_cast<int32_t>(sizeof(ViewColumnEntry)) > kMostViewColumns ||
      !whole.Holds(record.column_list_offset, record.column_list_size)) {
    return kBlockStructureDamaged;
  }
  return kOk;
}

int32_t FillColumns(ObjectInfo* view, const uint8_t* list, int32_t count) {
  view->m_nFieldNum = static_cast<uint8_t>(count);
  view->m_nFieldArraySize = static_cast<uint8_t>(count + 1);
  view->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(FieldInfo)));
  if (view->m_pFieldInfo == nullptr) return kOutOfMemory;
  for (int32_t k = 0; k < count; ++k) {
    ViewColumnEntry entry;
    std::memcpy(&entry, list + k * sizeof entry, sizeof entry);
    FieldInfo& field = view->m_pFieldInfo[k];
    field.m_nFieldNo = entry.column_number;
    field.m_nValueType = entry.value_type;
    field.m_bNullable = entry.nullable;
    // The position follows the place in the list, starting at 1, while m_nFieldNo is taken from
    // the entry.
    field.m_nPosition = static_cast<uint8_t>(k + 1);
    std::memcpy(field.m_sFieldName, entry.name, sizeof entry.name);
  }
  if (view->m_mapFieldName.Init(static_cast<uint32_t>(count) * 2) != kOk) return kOutOfMemory;
  for (int32_t k = 0; k < count; ++k) {
    const FieldInfo& field = view->m_pFieldInfo[k];
    // A column numbered 0 keeps its place in the array but cannot be found by name.
    if (field.m_nFieldNo == 0) continue;
    // The extra byte ends a name that fills all kFieldNameSize bytes and so has no terminator of
    // its own.
    char name[kFieldNameSize + 1] = {};
    std::memcpy(name, field.m_sFieldName, strnlen(field.m_sFieldName, kFieldNameSize));
    if (view->m_mapFieldName.Insert(name, field.m_nFieldNo) == kOutOfMemory) return kOutOfMemory;
  }
  return kOk;
}

}  // namespace

int32_t BuildViewFromRecord(const ViewRecord& record, const uint8_t* data, int64_t length, DataID data_id,
                            ObjectInfo** out) {
  *out = nullptr;
  const char* what = nullptr;
  // This check comes before any allocation, and the text and column list pointers formed below
  // rely on it.
  if (CheckParts(record, length, &what) != kOk) {
    return ReportOutOfRange(kViewMessages, DataIDBlock(data_id), record.record_number, what);
  }
  ObjectInfo* view = NewObjectInfo();
  if (view == nullptr) return kOutOfMemory;
  view->m_nDataID = data_id;
  view->m_nObjectID = static_cast<int32_t>(record.view_id);
  view->m_nObjectType = static_cast<uint8_t>(ObjectKind::View);
  view->m_nDatabaseNo = record.database_no;
  std::memcpy(view->m_sObjectName, record.name, sizeof record.name);
  const std::string_view text(reinterpret_cast<const char*>(data) + record.text_offset,
                              static_cast<size_t>(record.text_length));
  view->m_pView = NewViewDefinition(text, record.select_offset, record.select_length, record.query_database_no);
  int32_t rc = view->m_pView != nullptr ? kOk : kOutOfMemory;
  const int32_t columns = record.column_list_size / static_cast<int32_t>(sizeof(ViewColumnEntry));
  if (rc == kOk) rc = FillColumns(view, data + record.column_list_offset, columns);
  // A plan part of one item name per column; any other plan is not read.
  const RecordRange whole{nullptr, length};
  // The plan is optional: if its length or range does not fit, the view simply gets no item names.
  // For 3 columns the length must be exactly 3 * kViewItemNameSize.
  if (rc == kOk && columns > 0 && record.plan_length == columns * static_cast<int32_t>(kViewItemNameSize) &&
      whole.Holds(record.plan_offset, record.plan_length) &&
      !SetViewItemNames(view->m_pView, data + record.plan_offset, static_cast<uint16_t>(columns))) {
    rc = kOutOfMemory;
  }
  if (rc != kOk) {
    FreeObjectInfo(view);
    return rc;
  }
  *out = view;
  return kOk;
}

int32_t CDictionaryManage::LoadViewData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kViews, sizeof(ViewRecord), kViewMessages); rc != kOk) {
    return rc;
  }
  BlockRecords records(block.data);
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < records.count(); ++i) {
    ViewRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    if (record.piece == 0) {
      Trace("LoadViewData", kLogFoundDeletesDataView, record.view_id, record.record_number);
      continue;
    }
    // Checked before the cast below, which would turn a negative length into an enormous buffer
    // size.
    if (record.data_length < 0 || record.data_length > kSystemBlockSize) {
      return ReportOutOfRange(kViewMessages, block.number, record.record_number, "view data");
    }
    data.assign(static_cast<size_t>(record.data_length), 0);
    int32_t copied = 0;
    // The buffer starts zeroed, so a chain that ends early must be refused here: 300 bytes copied
    // out of 500 would otherwise leave 200 zero bytes posing as data.
    if (CopyRecordData(block.data, record.piece, data, &copied) != kOk || copied != record.data_length) {
      return ReportOutOfRange(kViewMessages, block.number, record.record_number, "view data");
    }
    ObjectInfo* view = nullptr;
    const DataID id = MakeDataID(block.number, record.record_number, file_number);
    if (int32_t rc = BuildViewFromRecord(record, data.data(), copied, id, &view); rc != kOk) return rc;
    if (GetDatabase(record.database_no) == nullptr) {
      FreeObjectInfo(view);
      continue;
    }
    // The view belongs to this loop until RegisterObject returns kOk, so both the missing database
    // and a failed registration free it here.
    if (int32_t rc = RegisterObject(view); rc != kOk) {
      FreeObjectInfo(view);
      return rc;
    }
  }
  return kOk;
}

}  // namespace trelun
