/*
 * Keeps a set of (table id, index id) pairs and, after the redo passes, rebuilds from the stored
 * rows each index the set names. The refill walks the dictionary's present indexes and looks each
 * one up in the set, not the other way round. A pair whose table or index is gone is thus never
 * met and needs no handling of its own.
 */
#include "server/host/start/start_key_refill.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {
namespace {

constexpr const char* kName = "RefillKeys";

// Only a table whose rows a build can read: a cached table file's or a
// memory data file's (other kinds keep no rows a key is filled from).
bool RowsCanFillKeys(const ObjectInfo& table) {
  // A table without a data file has no rows to read, and its file kind may be asked for only after
  // this null test.
  const auto* data_file = static_cast<const IVirtualMemoryFile*>(table.m_pDataFile);
  if (data_file == nullptr) return false;
  const uint8_t type = data_file->GetFileType();
  return type == kCachedTableFileKind || type == kMemoryDataFileType;
}

int32_t RefillKey(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table, IndexInfo& index) {
  const IndexNameLengths lengths = NameLengthsOf(table, index);
  uint64_t failed_row = 0;
  const int32_t code = RebuildIndexFromRows(parts, stamp, table, index, &failed_row);
  if (code != kOk) {
    Trace(kName, 0, kIndexRebuildFailed,
          LocalText("%s索引[%.*s]（表[%.*s]）在恢复后按表的数据重建失败(%d%s)，服务器不启动！",
                    "The %s index [%.*s] of table [%.*s] could not be filled again from the recovered rows (%d%s); "
                    "the server does not start!"),
          IndexKindText(index), lengths.index, index.m_sIndexName, lengths.table, table.m_sObjectName, code,
          FailedRowText(failed_row).c_str());
    return code;
  }
  Trace(kName, kLogIndexTableMadeAfterStatementsRecovery,
        IndexKindText(index), lengths.index, index.m_sIndexName, lengths.table, table.m_sObjectName);
  return kOk;
}

}  // namespace

// Both ids must match: with {7, 2} stored, index 2 of table 9 is not found. The search is linear
// over the list.
bool KeysWithoutSteps::Has(int32_t table_id, int32_t index_id) const {
  return std::find(keys_.begin(), keys_.end(), std::pair{table_id, index_id}) != keys_.end();
}

// Adding {7, 2} twice leaves one entry and answers kOk both times. When memory runs out the list
// stays as it was, since a push_back that cannot allocate changes nothing.
int32_t KeysWithoutSteps::Add(int32_t table_id, int32_t index_id) {
  if (Has(table_id, index_id)) return kOk;
  const std::pair<int32_t, int32_t> key{table_id, index_id};
  try {
    keys_.push_back(key);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

int32_t RefillKeysWithoutSteps(const StartIndexParts& parts, int64_t stamp, const KeysWithoutSteps& keys) {
  // Tested before the parts, so a start with no such keys succeeds without a dictionary or files.
  if (keys.empty()) return kOk;
  if (parts.dictionary == nullptr || parts.files == nullptr) return kNullArgument;
  // The user tables' keys, as the check before the passes walked them.
  return ForEachTableIndex(*parts.dictionary, [&](ObjectInfo& table, IndexInfo& index) {
    // A key in the set that is bound to no file, or whose table's rows cannot be read, is passed
    // over with kOk and no log line; it does not stop the start.
    if (!keys.Has(table.m_nObjectID, index.m_nIndexID) || index.m_pIndexFile == nullptr || !RowsCanFillKeys(table)) {
      return kOk;
    }
    return RefillKey(parts, stamp, table, index);
  });
}

}  // namespace trelun
