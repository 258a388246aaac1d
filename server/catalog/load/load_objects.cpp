// Object records (kind 2): one descriptor per live record, with its column
// entries and, for a graph node, its relation part.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/object_record.h"
#include "server/catalog/load/load_helpers.h"

namespace trelun {
namespace {

// A column count that a one-byte array size cannot hold with its spare
// entry.
constexpr uint8_t kRefusedColumnCount = 255;
constexpr uint16_t kObjectMaxTransFloor = 2;

// The column entries of a record, across its pieces: the first piece holds
// whole entries after the head, every further piece whole entries only.
class ObjectEntryCursor {
 public:
  explicit ObjectEntryCursor(const std::vector<RecordRange>& pieces) : pieces_(pieces) {}
  const uint8_t* Next() {
    while (piece_ < pieces_.size()) {
      if (pieces_[piece_].Holds(offset_, sizeof(ObjectColumnEntry))) {
        const uint8_t* entry = pieces_[piece_].At(offset_);
        offset_ += sizeof(ObjectColumnEntry);
        return entry;
      }
      ++piece_;
      offset_ = 0;
    }
    return nullptr;
  }
  bool chained() const { return pieces_.size() > 1; }

 private:
  const std::vector<RecordRange>& pieces_;
  size_t piece_ = 0;
  int64_t offset_ = sizeof(ObjectRecordHead);
};

struct ObjectSource {
  ObjectRecordHead head;
  DataID data_id;
  uint16_t default_max_trans;
};

void FillColumn(const ObjectColumnEntry& entry, FieldInfo* field) {
  field->m_nFieldNo = entry.column_no;
  field->m_nPosition = entry.column_no;
  field->m_nValueType = entry.value_type;
  field->m_nLength = entry.length;
  field->m_bNullable = entry.nullable;
  field->m_bPrimaryKey = entry.primary_key;
  field->m_nFlag6 = entry.flag6;
  field->m_nScale = entry.scale;
  std::memcpy(field->m_sFieldName, entry.name, sizeof entry.name);
}

// Fills one descriptor (the object or its relation part) from the head and
// the next `columns` entries. kOk, kOutOfMemory, 301 (an entry out of
// order) or kFailed (the entries end early), the last two logged.
int32_t FillObjectPart(ObjectInfo* part, const ObjectSource& source, uint8_t columns, ObjectEntryCursor& entries) {
  const ObjectRecordHead& head = source.head;
  part->m_nDataID = source.data_id;
  std::memcpy(part->m_sObjectName, head.name, sizeof head.name);
  part->m_nObjectID = head.object_id;
  part->m_nObjectAttribute = head.attribute;
  part->m_nFileNo = head.file_no;
  part->m_nDatabaseNo = head.database_no;
  part->m_nFieldNum = columns;
  part->m_nFieldArraySize = static_cast<uint8_t>(columns + 1);
  part->m_nImplementClass = head.implement_class == 0 ? 2 : head.implement_class;
  part->m_nMaxTrans = LoadedMaxTrans(head.max_trans, source.default_max_trans, kObjectMaxTransFloor);
  part->m_pTransSlots = static_cast<TableTransSlot*>(std::calloc(kTableTransSlotCount, sizeof(TableTransSlot)));
  part->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(columns + 1u, sizeof(FieldInfo)));
  if (part->m_pTransSlots == nullptr || part->m_pFieldInfo == nullptr) return kOutOfMemory;
  if (part->m_mapFieldName.Init(2u * columns) != kOk) return kOutOfMemory;
  for (uint32_t p = 0; p < columns; ++p) {
    const uint8_t* bytes = entries.Next();
    if (bytes == nullptr) {
      Trace("LoadObjectData", kLogMemoryExceptionLoadingObject, head.object_id);
      return kFailed;
    }
    ObjectColumnEntry entry;
    std::memcpy(&entry, bytes, sizeof entry);
    if (entry.column_no != 0 && entry.column_no != p + 1) {
      Trace("LoadObjectData",
            entries.chained() ? kLogObjectColumnOrdinalWrongWhenChained : kLogObjectColumnOrdinalWrong, head.object_id,
            entry.column_no, p);
      return kObjectFieldNumberIncorrect;
    }
    FillColumn(entry, &part->m_pFieldInfo[p]);
    if (entry.column_no == 0) continue;
    if (EnterColumnName(part->m_mapFieldName, entry.name, entry.column_no) != kOk) return kOutOfMemory;
  }
  return kOk;
}

uint8_t LoadedObjectKind(uint8_t stored) {
  switch (static_cast<ObjectKind>(stored)) {
    case ObjectKind::MemoryTable:
    case ObjectKind::GraphNode:
    case ObjectKind::HBTree:
    case ObjectKind::Table: return stored;
    default: return static_cast<uint8_t>(ObjectKind::SystemView);
  }
}

// Builds the descriptor of one live record into *out (the context is the
// system's default transaction-slot count). On failure nothing is left to
// free.
int32_t BuildObject(const SlotRecord& record, const void* context, ObjectInfo** out) {
  *out = nullptr;
  const std::vector<RecordRange>& pieces = record.pieces;
  const int32_t block_number = record.block_number;
  const int32_t record_number = record.record_number;
  if (!pieces.front().Holds(0, sizeof(ObjectRecordHead))) {
    return ReportOutOfRange(kObjectMessages, block_number, record_number, "object head");
  }
  ObjectSource source{{}, record.data_id, *static_cast<const uint16_t*>(context)};
  std::memcpy(&source.head, pieces.front().data, sizeof source.head);
  const ObjectRecordHead& head = source.head;
  const uint8_t kind = LoadedObjectKind(head.kind);
  const bool graph = kind == static_cast<uint8_t>(ObjectKind::GraphNode);
  if (head.column_count == kRefusedColumnCount || (graph && head.companion_column_count == kRefusedColumnCount)) {
    return ReportOutOfRange(kObjectMessages, block_number, record_number, "column count");
  }
  ObjectInfo* object = NewObjectInfo();
  if (object == nullptr) return kOutOfMemory;
  ObjectEntryCursor entries(pieces);
  int32_t rc = FillObjectPart(object, source, head.column_count, entries);
  object->m_nObjectType = kind;
  if (rc == kOk && graph) {
    object->m_pCompanion = NewObjectInfo();
    rc = object->m_pCompanion == nullptr
             ? kOutOfMemory
             : FillObjectPart(object->m_pCompanion, source, head.companion_column_count, entries);
    if (object->m_pCompanion != nullptr) {
      object->m_pCompanion->m_nObjectType = static_cast<uint8_t>(ObjectKind::GraphRelation);
    }
  }
  if (rc != kOk) {
    FreeObjectInfo(object);
    return rc;
  }
  *out = object;
  return kOk;
}

}  // namespace

int32_t CDictionaryManage::LoadObjectData(const SystemBlockRef& block, uint16_t default_max_trans) {
  return LoadSlotBlock(*this, block, system_kind::kObjects, kObjectMessages, &BuildObject, &default_max_trans);
}

}  // namespace trelun
