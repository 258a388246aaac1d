#pragma once
// sysbench's table as the end-to-end tests, their helper programs and the
// benchmark use it in a server of this process: the table made in added
// cached files, rows placed through the table file's own row slots (as a
// finished change), its key added as CREATE INDEX runs it, and the keys of
// an index read back through the index file's own scan. Free of the test
// framework.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_data_modify.h"
#include "core/values/cell/fresh_cells.h"
#include "formats/data_file_types.h"
#include "server/catalog/schema/add_index.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/host_index_keys.h"
#include "server/host/wiring/server_runtime.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/cached_index_scan.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "tests/service_host/placed_rows.h"

namespace trelun::sbtest {

inline constexpr const char* kCreateTable =
    "CREATE TABLE sbtest1 (id INT NOT NULL AUTO_INCREMENT, k INT NOT NULL DEFAULT 0, "
    "c CHAR(120) NOT NULL DEFAULT '', pad CHAR(60) NOT NULL DEFAULT '', PRIMARY KEY (id))";
// Rows get k = id % kDistinctK.
inline constexpr int kDistinctK = 997;

using Key = std::pair<int64_t, int64_t>;  // the key's value, its row's DataID

// Rows id 1..count through the table file's slots, as one finished
// change; *keys gets the (k, DataID) of each, sorted.
inline int32_t PlaceRows(ServerRuntime& runtime, ObjectInfo& table, int count, std::vector<Key>* keys) {
  keys->clear();
  auto* file = dynamic_cast<CCacheTableFile*>(static_cast<IVirtualMemoryFile*>(table.m_pDataFile));
  if (file == nullptr) return kNullArgument;
  placed::RowPlacer placer(runtime, table, *file);
  if (placer.column_count() < 4) return kBadArgument;
  const std::string c(120, 'c');
  const std::string pad(60, 'p');
  std::vector<ValueCell> cells(placer.column_count(), NullCell());
  for (int id = 1; id <= count; ++id) {
    cells[0] = IntCell(id);
    cells[1] = IntCell(id % kDistinctK);
    cells[2] = BytesCell(ValueType::Varchar, c.data(), static_cast<uint32_t>(c.size()));
    cells[3] = BytesCell(ValueType::Varchar, pad.data(), static_cast<uint32_t>(pad.size()));
    RecordDescriptor record;
    DataID data_id = 0;
    if (int32_t rc = placer.Place(cells, &record, &data_id); rc != kOk) return rc;
    keys->emplace_back(id % kDistinctK, static_cast<int64_t>(data_id));
  }
  if (int32_t rc = placer.Finish(); rc != kOk) return rc;
  std::sort(keys->begin(), keys->end());
  return kOk;
}

// Every key of an INT index through the index file's own scan, in order.
inline int32_t ScanKeys(ServerRuntime& runtime, IndexInfo& index, std::vector<Key>* keys) {
  keys->clear();
  auto* file = static_cast<CCacheIndexFile*>(index.m_pIndexFile);
  if (file == nullptr) return kNullArgument;
  HostIndexKeys& services = runtime.index_keys();
  const IndexFileContext context{&runtime.main_session()->transaction, runtime.stamps().GetTimestamp(nullptr),
                                 nullptr};
  CachedIndexScan scan(*file, services, context, &index, index.m_nIndexType);
  int32_t rc = scan.Begin();
  for (; rc == kOk; rc = scan.NextLeaf()) {
    for (;;) {
      const uint8_t* key = nullptr;
      if ((rc = scan.NextKey(&key)) != kOk) return rc;
      if (key == nullptr) break;
      ValueCell value;
      ValueCell row;
      const TableBTreeNode* leaf = scan.range().leaf.node();
      if ((rc = file->GetKeyFieldValue(context, &index, index.m_nIndexType, leaf, key, 0, &value)) != kOk) return rc;
      if ((rc = file->GetKeyFieldValue(context, &index, index.m_nIndexType, leaf, key, 1, &row)) != kOk) return rc;
      keys->emplace_back(value.Int(), row.Bigint());
    }
  }
  // The range ends after the last leaf.
  return rc == kBtreeNodeNumberInvalid ? kOk : rc;
}

// Runs `work(call)` as a schema statement of the main session runs: its
// stamp and snapshot taken for the session, its transaction ended after.
template <typename Work>
int32_t RunAsStatement(ServerRuntime& runtime, Work work) {
  SessionTransaction* session = &runtime.main_session()->transaction;
  CExecuteContext exec;
  exec.session = session;
  exec.stamp = runtime.stamps().GetTimestamp(session);
  SchemaCall call;
  call.stamp = exec.stamp;
  call.session = &runtime.main_session()->core;
  call.exec = &exec;
  const int32_t rc = work(call);
  runtime.stamps().StopTimestampTransaction(exec.stamp, session, rc == kOk);
  runtime.main_session()->current_modified->Clear();
  return rc;
}

// CREATE INDEX k_1 ON sbtest1(k), as bound.
inline int32_t AddKey(ServerRuntime& runtime, const ObjectInfo& table) {
  IndexDefinition index{};
  index.object_id = table.m_nObjectID;
  std::strcpy(index.index_name, "k_1");
  index.column_numbers[0] = 2;
  index.key_type = 11;
  return RunAsStatement(runtime, [&](const SchemaCall& call) {
    return AddIndex(runtime.schema_services(), call, index);
  });
}

// A cached table file and a cached index file of the given sizes, the
// table made in them by CREATE TABLE and `rows` rows placed: *table set.
inline int32_t MakeTable(ServerRuntime& runtime, int rows, int64_t table_bytes, int64_t index_bytes,
                         ObjectInfo** table) {
  *table = nullptr;
  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  DataFileCommands& commands = runtime.manage()->file_commands();
  const auto table_file = static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile);
  const auto index_file = static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile);
  if (int32_t rc = commands.AddQuoltFile(stamp, "rows.dbf", "Rows", table_file, table_bytes, 10); rc != kOk) {
    return rc;
  }
  if (int32_t rc = commands.AddQuoltFile(stamp, "keys.dbf", "Keys", index_file, index_bytes, 10); rc != kOk) {
    return rc;
  }
  const DatabaseInfo* database = runtime.dictionary().FindDatabase("Trelun");
  if (database == nullptr) return kNullArgument;
  if (int32_t rc = placed::CreateTable(runtime, database->m_nDatabaseNo, kCreateTable, "sbtest1", table); rc != kOk) {
    return rc;
  }
  std::vector<Key> keys;
  return PlaceRows(runtime, **table, rows, &keys);
}

inline IndexInfo* IndexNamed(const ObjectInfo& table, const char* name) {
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (std::string(index->m_sIndexName) == name) return index;
  }
  return nullptr;
}

}  // namespace trelun::sbtest
