#include "server/storage/index/index_auto_increment_store.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_hash_file.h"

namespace trelun {

int32_t IndexFileAutoIncrementStore::GetMaxKey(const IndexInfo& index, ValueCell* key) {
  if (key == nullptr) return kNullArgument;
  if (index.m_pIndexFile == nullptr) return kIndexIdInvalid;
  if (index.m_nFileType == kMemoryBTreeFileType) {
    auto* memory = static_cast<CMemoryBTreeFile*>(index.m_pIndexFile);
    return memory->GetMaxKey(context_, const_cast<IndexInfo*>(&index), key, &text_);
  }
  if (index.m_nFileType == kMemoryHashFileType) {
    return static_cast<CMemoryHashFile*>(index.m_pIndexFile)->GetMaxKey(context_, const_cast<IndexInfo*>(&index), key);
  }
  if (index.m_nFileType != kCachedIndexFileKind) return kIndexIdInvalid;
  auto* file = static_cast<CCacheIndexFile*>(index.m_pIndexFile);
  // The file's lookups take the descriptor for its locks; they change
  // nothing of it but its lock pairs.
  return file->GetMaxKey(context_, const_cast<IndexInfo*>(&index), index.m_nIndexType, key, &text_);
}

}  // namespace trelun
