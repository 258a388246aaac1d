// The start-up load: the record kinds in their fixed order, the built-in
// databases, the upgrade of stored expressions and the database name list.
#include <cstring>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_compare.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"
#include "formats/system_parameter_table.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/load_context.h"

namespace trelun {
namespace {

using namespace system_kind;

constexpr uint8_t kUtf8 = 33;
constexpr const char* kSecondNameOfDatabase0 = "MYSQL";

// Kinds whose loaders are not part of this load yet: their blocks must be
// empty, or the load stops rather than lose what they hold.
constexpr OBJECTID kKindsAfterSort[] = {kTriggers};
constexpr OBJECTID kKindsAfterStatistics[] = {kProcedures, kFunctions, kEvents};

void ReportWalkFailure(OBJECTID kind, int32_t rc) {
  Trace("LoadDictionaryBlocks", kLogLoadingDictionaryBlocksRecordKindCannot, kind, rc);
}

// Runs load(block) on every block of a kind and enters each loaded block
// in the block map; the first failure is returned.
template <typename LoadBlock>
int32_t LoadKindBlocks(const SystemFileImage& image, OBJECTID kind, CMapSimple* block_map, LoadBlock&& load) {
  KindBlockWalk walk(image, kind);
  SystemBlockRef block;
  int32_t rc;
  while ((rc = walk.Next(&block)) == kOk && block.data != nullptr) {
    if (int32_t loaded = load(block); loaded != kOk) return loaded;
    if (block_map != nullptr && block_map->Insert(block.number, block.data) == kOutOfMemory) return kOutOfMemory;
  }
  if (rc != kOk) ReportWalkFailure(kind, rc);
  return rc;
}

int32_t RefuseLiveRecords(const SystemFileImage& image, OBJECTID kind, CMapSimple* block_map) {
  const RecordKind& layout = RecordKindOf(kind);
  return LoadKindBlocks(image, kind, block_map, [&](const SystemBlockRef& block) {
    BlockRecords records(block.data);
    for (int32_t i = 0; i < records.count(); ++i) {
      if (IsRecordDeleted(layout, records.At(i))) continue;
      Trace("LoadDictionaryBlocks", kLogLoadingDictionaryLiveRecordRecordKind, kind, block.number);
      return kUnderDevelopment;
    }
    return kOk;
  });
}

bool NeedsExpressionUpgrade(uint32_t version) {
  return version == 0 || version == 0x01000000 || version == 0x02000000 || version == 0x03000000;
}

}  // namespace

int32_t CDictionaryManage::AddBuiltinDatabase(uint8_t number, const char* name) {
  DatabaseRecord record{};
  std::memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
  record.number = number;
  record.charset = kUtf8;
  record.collation = kUtf8;
  return AddDatabase(record, 0);
}

int32_t CDictionaryManage::LoadDictionary(const SystemFileImage& image, CMapSimple* block_map,
                                          UpgradeTransaction* upgrade) {
  if (int32_t rc = LoadDictionaryBlocks(image, block_map, upgrade); rc != kOk) return rc;
  const struct {
    uint8_t number;
    const char* name;
  } kCreated[] = {{2, "perf"}, {5, "Sys"}};
  for (const auto& created : kCreated) {
    if (GetDatabase(created.number) != nullptr) continue;
    if (int32_t rc = AddBuiltinDatabase(created.number, created.name); rc != kOk) return rc;
    DatabaseInfo* database = GetDatabase(created.number);
    CMapString* small_maps[] = {&database->m_mapSequences,  &database->m_mapIndexes,   &database->m_mapReferences,
                                &database->m_mapProcedures, &database->m_mapFunctions, &database->m_mapEvents};
    // The trigger map has the floor every database's trigger map has.
    bool sized = database->m_mapObjects.Init(128) == kOk && database->m_mapTriggers.Init(32) == kOk;
    for (CMapString* map : small_maps) sized = sized && map->Init(8) == kOk;
    if (!sized) return kOutOfMemory;
  }
  // Database 0 answers to "MYSQL" too while it carries its built-in name
  // and no database has that name of its own.
  bool alias = GetDatabase(0) != nullptr;
  for (int slot = 0; slot < kDatabaseSlots && alias; ++slot) {
    const DatabaseInfo* database = GetDatabase(static_cast<uint8_t>(slot));
    if (database == nullptr) continue;
    const std::string_view name = ReadTextField(database->m_sDatabaseName);
    alias = !(EqualsNoCase(name, kSecondNameOfDatabase0));
  }
  if (alias) {
    const std::string_view name0 = ReadTextField(GetDatabase(0)->m_sDatabaseName);
    alias = EqualsNoCase(name0, "Trelun");
  }
  return RebuildDatabaseNames(alias ? kSecondNameOfDatabase0 : nullptr);
}

int32_t CDictionaryManage::LoadDictionaryBlocks(const SystemFileImage& image, CMapSimple* block_map,
                                                UpgradeTransaction* upgrade) {
  if (int32_t rc = CheckSystemFileHeader(image); rc != kOk) return rc;
  const uint8_t* entry = image.header() + ObjectMapEntryOffset(kDatabases);
  if (LAYOUT_LOAD(entry, ObjectMapEntry, object_id) == kDatabases) {
    const int32_t rc = LoadKindBlocks(image, kDatabases, block_map,
                                      [&](const SystemBlockRef& block) { return LoadDatabase(image, block); });
    if (rc != kOk) return rc;
  } else if (int32_t rc = AddBuiltinDatabase(0, "Trelun"); rc != kOk) {
    return rc;
  }
  if (int32_t rc = SizeDatabaseMaps(image); rc != kOk) return rc;
  int32_t parameter = 0;
  // Cannot fail: a parameter number in range and a header checked above.
  (void)ReadSystemParameter(image, kParamObjectTransactionMax, &parameter);
  const auto max_trans = static_cast<uint16_t>(parameter);
  int32_t rc = LoadKindBlocks(image, kObjects, block_map,
                              [&](const SystemBlockRef& block) { return LoadObjectData(block, max_trans); });
  if (rc == kOk) rc = LoadTableBlocks(image, block_map, upgrade, max_trans);
  if (rc == kOk) {
    rc = LoadKindBlocks(image, kIndexes, block_map, [&](const SystemBlockRef& block) { return LoadIndexData(block); });
  }
  if (rc == kOk) {
    rc = LoadKindBlocks(image, kSequences, block_map,
                        [&](const SystemBlockRef& block) { return LoadSequenceData(block); });
  }
  if (rc != kOk) return rc;
  object_ids_.VisitEntries([](int32_t, void* value) {
    for (auto* part = static_cast<ObjectInfo*>(value); part != nullptr; part = part->m_pCompanion) {
      (void)SortObjectIndexes(*part);  // always 0
      MarkPrimaryKeyColumns(*part);
    }
  });
  if (rc == kOk) {
    rc = LoadKindBlocks(image, kViews, block_map, [&](const SystemBlockRef& block) { return LoadViewData(block); });
  }
  for (OBJECTID kind : kKindsAfterSort) {
    if (rc == kOk) rc = RefuseLiveRecords(image, kind, block_map);
  }
  if (rc == kOk) rc = LoadForeignKeyBlocks(image, block_map, upgrade);
  if (rc == kOk) {
    rc = LoadKindBlocks(image, kChecks, block_map, [&](const SystemBlockRef& block) { return LoadCheckData(block); });
  }
  if (rc == kOk) {
    rc = LoadKindBlocks(image, kStatistics, block_map,
                        [&](const SystemBlockRef& block) { return LoadStatisticsData(block); });
  }
  for (OBJECTID kind : kKindsAfterStatistics) {
    if (rc == kOk) rc = RefuseLiveRecords(image, kind, block_map);
  }
  return rc;
}

// Blocks whose keys were repaired share one stamp, taken once for the
// load; without a transaction to take it in, the repair holds in memory
// and is made again at the next start.
int32_t CDictionaryManage::LoadForeignKeyBlocks(const SystemFileImage& image, CMapSimple* block_map,
                                                UpgradeTransaction* upgrade) {
  std::vector<uint8_t*> repaired;
  const int32_t rc = LoadKindBlocks(image, kForeignKeys, block_map, [&](const SystemBlockRef& block) {
    bool changed = false;
    const int32_t loaded = LoadForeignKeyData(block, &changed);
    try {
      if (loaded == kOk && changed) repaired.push_back(block.data);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return loaded;
  });
  if (rc != kOk || repaired.empty() || upgrade == nullptr) return rc;
  int64_t stamp = 0;
  if (upgrade->Start(&stamp) != kOk || stamp == 0) return kOk;
  for (uint8_t* block : repaired) StampBlockChange(image, block, stamp);
  StampHeaderChange(image, stamp);
  upgrade->End(true);
  return kOk;
}

int32_t CDictionaryManage::LoadTableBlocks(const SystemFileImage& image, CMapSimple* block_map,
                                           UpgradeTransaction* upgrade, uint16_t default_max_trans) {
  const uint32_t version = LAYOUT_LOAD(image.header(), SystemFileHeader, format_version);
  int64_t stamp = 0;
  const bool upgrading =
      NeedsExpressionUpgrade(version) && upgrade != nullptr && upgrade->Start(&stamp) == kOk && stamp != 0;
  if (!upgrading) stamp = 0;
  ExpressionWriteBack write_back;
  const TableLoadContext context{default_max_trans, stamp, upgrading ? &write_back : nullptr};
  std::vector<uint8_t*> blocks;
  const int32_t rc = LoadKindBlocks(image, kTables, block_map, [&](const SystemBlockRef& block) {
    const int32_t loaded = LoadTableData(block, context);
    if (loaded != kOk) return loaded;
    try {
      if (upgrading) blocks.push_back(block.data);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kOk;
  });
  if (!upgrading) return rc;
  if (rc != kOk) {
    // Nothing was written: the next start converts from the same bytes.
    upgrade->End(false);
    return rc;
  }
  write_back.Apply();
  for (uint8_t* block : blocks) StampBlockChange(image, block, stamp);
  LAYOUT_STORE(image.header(), SystemFileHeader, format_version, kSystemFileFormatVersion);
  StampHeaderChange(image, stamp);
  upgrade->End(true);
  return kOk;
}

}  // namespace trelun
