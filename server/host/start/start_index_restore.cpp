/*
 * Walks the user tables' indexes and, for each one bound to no file, makes its entry in the file
 * of its slot, attaches the index to that file and fills it from the table's stored rows. The
 * three steps run in that order for one index before the walk moves on. The first failure is
 * logged and ends the walk, with the indexes restored before it already counted.
 */
#include "server/host/start/start_index_restore.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/dictionary_hooks.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/hash_key_node.h"
#include "server/catalog/schema/schema_files.h"
#include "server/host/wiring/host_schema_files.h"

namespace trelun {
namespace {

constexpr const char* kName = "RestoreIndexes";

// The index's entry in the file of its slot, as its creation made it: a
// hash key's node size from its column, a B-tree key's part types (a part
// on the JSON column typed 0), the row's DataID last.
int32_t MakeEntry(const StartIndexParts& parts, const ObjectInfo& table, const IndexInfo& index) {
  const uint8_t slot = index.m_nFileNo;
  if (parts.files->FileType(slot) == static_cast<uint8_t>(formats::DataFileType::kMemoryHashIndexFile)) {
    // Only the first key field sets a hash entry's node size; a size of 0 refuses the index before
    // its file is changed.
    const int32_t size = TableHashKeyNodeSize(table, index.m_nKeyFields[0]);
    if (size == 0) return kHashIndexTypeInvalid;
    return parts.files->CreateHashIndex(slot, index.m_nIndexID, size);
  }
  // A key that uses all kIndexKeyColumns columns still needs a place for the DataID's type, hence
  // the one extra.
  uint8_t types[kIndexKeyColumns + 1] = {};
  const uint8_t count = IndexEntryTypes(index, types);
  if (count == 0) return kIndexFieldNotFound;
  return parts.files->CreateIndex(slot, index.m_nIndexID, count, types);
}

int32_t Restore(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table, IndexInfo& index) {
  // The order matters: binding needs an entry in the file, and the fill needs a bound index to put
  // keys into. A failed step returns at once, and what the earlier steps made is not undone here.
  if (const int32_t code = MakeEntry(parts, table, index); code != kOk) return code;
  if (const int32_t code = parts.index_files->AttachIndex(index.m_nFileNo, &index); code != kOk) return code;
  return RebuildIndexFromRows(parts, stamp, table, index);
}

}  // namespace

int32_t RestoreUnboundIndexes(const StartIndexParts& parts, int64_t stamp, int32_t* restored) {
  *restored = 0;
  if (parts.dictionary == nullptr || parts.files == nullptr || parts.index_files == nullptr) return kNullArgument;
  return ForEachTableIndex(*parts.dictionary, [&](ObjectInfo& table, IndexInfo& index) {
    // kOk sends the walk on to the next index; another code would end it.
    if (index.m_pIndexFile != nullptr) return kOk;
    const int table_length = static_cast<int>(strnlen(table.m_sObjectName, sizeof table.m_sObjectName));
    const int index_length = static_cast<int>(strnlen(index.m_sIndexName, sizeof index.m_sIndexName));
    if (const int32_t code = Restore(parts, stamp, table, index); code != kOk) {
      Trace(kName, kLogIndexTableMissingFileCouldNot,
            index_length, index.m_sIndexName, table_length, table.m_sObjectName, index.m_nFileNo, code);
      return code;
    }
    ++*restored;
    Trace(kName, kLogIndexTableMissingFile,
          IndexKindText(index), index_length, index.m_sIndexName, table_length, table.m_sObjectName);
    return kOk;
  });
}

}  // namespace trelun
