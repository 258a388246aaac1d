/*
 * Holds the key tests and the stored-row search behind statements that settle a duplicate key. A
 * filled IndexSearchState is the common input: HasNullPart reads its parts, KeyOf copies them into
 * a UniqueKey that KeyLess orders inside a StatementKeys map, and FindStoredDuplicate completes
 * the same state and hands it to the index file. FindStoredDuplicate does not test for NULL parts
 * itself, so that question is the caller's to ask first.
 */
#include "server/sql/statement_rows/unique_key_search.h"

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

constexpr uint8_t kPrimaryKeyIndex = 1;
constexpr uint8_t kUniqueIndex = 2;

}  // namespace

bool IsUniqueIndex(const IndexInfo& index) {
  return index.m_nIndexKind == kPrimaryKeyIndex || index.m_nIndexKind == kUniqueIndex;
}

bool HasNullPart(const IndexSearchState& key) {
  for (int32_t i = 0; i < key.part_count; ++i) {
    const ValueType type = key.parts[i].low.type;
    if (type == ValueType::Null || type == ValueType::None) return true;
  }
  return false;
}

UniqueKey KeyOf(const IndexSearchState& state) {
  UniqueKey key;
  key.count = state.part_count;
  for (int32_t i = 0; i < state.part_count; ++i) key.parts[i] = state.parts[i].low;
  return key;
}

// Compares part by part and lets the first difference decide. When the shared parts are equal the
// shorter key comes first, so (3) sorts before (3, 1) and (3, 1) before (3, 2).
bool KeyLess::operator()(const UniqueKey& a, const UniqueKey& b) const {
  for (int32_t i = 0; i < a.count && i < b.count; ++i) {
    const int32_t order = CompareCellOrder(a.parts[i], b.parts[i]);
    if (order != 0) return order < 0;
  }
  return a.count < b.count;
}

int32_t FindStoredDuplicate(const CExecuteContext& context, const IndexInfo& index, IndexSearchState& state,
                            uint64_t* data_id) {
  *data_id = 0;
  if (index.m_pIndexFile == nullptr) return kNullArgument;
  state.index = const_cast<IndexInfo*>(&index);
  state.index_id = static_cast<uint32_t>(index.m_nIndexID);
  state.key_kind = index.m_nIndexType;
  state.unique = 1;
  state.data_id = 0;
  const IndexFileContext index_context = IndexFileContextOf(context);
  auto* base = static_cast<CBaseIndexFile*>(index.m_pIndexFile);
  int32_t code = kUnderDevelopment;
  if (index.m_nFileType == kCachedIndexFileKind) {
    code = static_cast<CCacheIndexFile*>(index.m_pIndexFile)->CheckDuplicateKey(index_context, state);
  } else if (index.m_nFileType == kMemoryBTreeFileType) {
    code = static_cast<CMemoryBTreeFile*>(base)->CheckDuplicateKey(index_context, state);
  } else if (index.m_nFileType == kMemoryHashFileType) {
    code = static_cast<CMemoryHashFile*>(base)->CheckDuplicateKey(index_context, state);
  }
  // Here a duplicate is the hit looked for, so the code becomes kOk with the row's DataID. An ID
  // of 0 would read as no row found, hence kBadArgument.
  if (code == kDuplicateEntry) {
    *data_id = static_cast<uint64_t>(state.duplicate_id);
    return *data_id != 0 ? kOk : kBadArgument;
  }
  return code;
}

}  // namespace trelun
