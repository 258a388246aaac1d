// Every database's name maps and the id maps get their starting sizes from
// the record counts, before any descriptor is inserted.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"

namespace trelun {
namespace {

using namespace system_kind;

struct RecordCounts {
  uint32_t objects[kDatabaseSlots] = {};
  uint32_t indexes[kDatabaseSlots] = {};
  uint32_t procedures[kDatabaseSlots] = {};
  uint32_t functions[kDatabaseSlots] = {};
  uint32_t triggers[kDatabaseSlots] = {};
};

// Record byte 6 of a slot record's first piece: its database. False for a
// deleted record or one whose piece cannot be read (its loader reports it).
bool SlotDatabase(uint8_t* block, const uint8_t* record, uint8_t* database) {
  const int32_t first_piece = LAYOUT_LOAD(record, VariableRecordSlot, first_piece);
  if (first_piece == 0) return false;
  PieceCursor cursor(block, first_piece);
  const uint8_t* data = nullptr;
  int32_t length = 0;
  if (cursor.Next(&data, &length) != kOk || data == nullptr || length < 7) return false;
  *database = data[6];
  return true;
}

// A walk that fails is reported by the kind's loader; the counts keep
// what was read before it.
template <typename Count>
void CountRecords(const SystemFileImage& image, OBJECTID kind, Count&& count) {
  (void)ForEachSystemRecord(image, kind, [&](const SystemBlockRef& block, int32_t, uint8_t* record) {
    count(block.data, record);
    return 0;
  });
}

void CountAll(const SystemFileImage& image, RecordCounts* counts) {
  for (OBJECTID kind : {kObjects, kTables}) {
    CountRecords(image, kind, [&](uint8_t* block, const uint8_t* record) {
      uint8_t database = 0;
      if (SlotDatabase(block, record, &database)) ++counts->objects[database];
    });
  }
  const RecordKind& views = RecordKindOf(kViews);
  CountRecords(image, kViews, [&](uint8_t*, const uint8_t* record) {
    if (!IsRecordDeleted(views, record)) ++counts->objects[record[6]];
  });
  CountRecords(image, kIndexes, [&](uint8_t*, const uint8_t* record) {
    if (record[54] == 0) ++counts->indexes[record[13]];
  });
  const struct {
    OBJECTID kind;
    uint32_t* counts;
  } kRoutineKinds[] = {{kProcedures, counts->procedures}, {kFunctions, counts->functions},
                       {kTriggers, counts->triggers}};
  for (const auto& routine : kRoutineKinds) {
    CountRecords(image, routine.kind, [&](uint8_t*, const uint8_t* record) {
      if (record[5] == 0) ++routine.counts[record[4]];
    });
  }
}

// Buckets for n names: room for twice as many, at least 1024; the small
// schema database 1 gets n, at least 32.
uint32_t Buckets(uint8_t database, uint32_t n) {
  return database == 1 ? std::max<uint32_t>(n, 32) : std::max<uint32_t>(2 * n, 1024);
}

int32_t SizeDatabase(DatabaseInfo& database, const RecordCounts& counts) {
  const uint8_t d = database.m_nDatabaseNo;
  // Database 0 also takes the built-in objects registered after the load.
  const uint32_t objects =
      d == 0 ? std::max<uint32_t>(2 * counts.objects[0] + 256, 1024) : Buckets(d, counts.objects[d]);
  const struct {
    CMapString* map;
    uint32_t buckets;
  } kSizes[] = {
      {&database.m_mapObjects, objects},
      {&database.m_mapSequences, objects},
      {&database.m_mapIndexes, Buckets(d, counts.indexes[d])},
      {&database.m_mapProcedures, Buckets(d, counts.procedures[d])},
      {&database.m_mapFunctions, Buckets(d, counts.functions[d])},
      {&database.m_mapTriggers, std::max<uint32_t>(counts.triggers[d], 32)},
      {&database.m_mapEvents, 1024},
      {&database.m_mapReferences, 256},
  };
  for (const auto& size : kSizes) {
    if (size.map->Init(size.buckets) != kOk) return kOutOfMemory;
  }
  return kOk;
}

}  // namespace

int32_t CDictionaryManage::SizeDatabaseMaps(const SystemFileImage& image) {
  auto* counts = new (std::nothrow) RecordCounts();
  if (counts == nullptr) return kOutOfMemory;
  CountAll(image, counts);
  uint32_t objects = 0;
  uint32_t indexes = 0;
  int32_t rc = kOk;
  for (int slot = 0; slot < kDatabaseSlots && rc == kOk; ++slot) {
    DatabaseInfo* database = GetDatabase(static_cast<uint8_t>(slot));
    if (database == nullptr) continue;
    objects += counts->objects[slot];
    indexes += counts->indexes[slot];
    rc = SizeDatabase(*database, *counts);
  }
  delete counts;
  if (rc != kOk) return rc;
  return InitIdMaps(std::max<uint32_t>(2 * objects, 1024), std::max<uint32_t>(2 * indexes, 1024), 2048, 256, 2048);
}

}  // namespace trelun
