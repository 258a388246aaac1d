#include "server/sql/optimizer/index_file_estimates.h"

#include <algorithm>
#include <atomic>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

CCacheIndexFile* CachedFileOf(const IndexInfo& index) {
  if (index.m_nFileType != kCachedIndexFileKind || index.m_pIndexFile == nullptr) return nullptr;
  return static_cast<CCacheIndexFile*>(index.m_pIndexFile);
}

CMemoryBTreeFile* MemoryTreeFileOf(const IndexInfo& index) {
  if (index.m_nFileType != kMemoryBTreeFileType || index.m_pIndexFile == nullptr) return nullptr;
  return static_cast<CMemoryBTreeFile*>(index.m_pIndexFile);
}

// Sessions planning at once may each learn a memory index's figure.
std::atomic_ref<int32_t> KeysPerBlockOf(IndexInfo& index) { return std::atomic_ref<int32_t>(index.m_nKeysPerBlock); }

}  // namespace

int32_t IndexFileEstimates::EstimateRows(IndexInfo& index, const KeyConditionList& conditions,
                                         const ValueCell* in_values, int32_t in_count, int64_t& rows) {
  return EstimateRowsFor(nullptr, index, conditions, in_values, in_count, rows);
}

int32_t IndexFileEstimates::EstimateRowsFor(CExecuteContext* context, IndexInfo& index,
                                            const KeyConditionList& conditions, const ValueCell* in_values,
                                            int32_t in_count, int64_t& rows) {
  CCacheIndexFile* cached = CachedFileOf(index);
  CMemoryBTreeFile* memory = MemoryTreeFileOf(index);
  if ((cached == nullptr && memory == nullptr) || context == nullptr || context->session == nullptr) {
    return kNoIndexEstimate;
  }
  IndexFileContext file_context;
  file_context.session = context->session;
  file_context.stamp = context->stamp;
  KeyEstimateRequest request;
  request.conditions = &conditions;
  request.in_values = in_values;
  request.in_count = in_count;
  const int32_t code = cached != nullptr ? cached->EstimateKeyRange(file_context, &index, index.m_nIndexType, request)
                                         : memory->EstimateKeyRange(file_context, &index, request);
  // Key kinds without a tree answer through their own issues.
  if (code == kBtreeIndexTypeInvalid || code == kOperationNotSupported) return kNoIndexEstimate;
  if (code != kOk) return code;
  // What the memory tree counted the cost in: its keys in a tenth of a node.
  if (memory != nullptr && request.keys_per_tenth > 0) {
    const auto per_tenth = static_cast<int32_t>(std::min<int64_t>(request.keys_per_tenth, INT32_MAX));
    KeysPerBlockOf(index).store(per_tenth, std::memory_order_relaxed);
  }
  rows = std::max<int64_t>(request.second_estimate, 0);
  return kOk;
}

int64_t IndexFileEstimates::SpreadFactor(IndexInfo& index) {
  if (CMemoryBTreeFile* memory = MemoryTreeFileOf(index); memory != nullptr) {
    // Before any estimate of the index counted its keys, the file says what
    // its key class holds in a tenth of a node.
    if (KeysPerBlockOf(index).load(std::memory_order_relaxed) <= 0) (void)memory->EstimateKeysPerNode(&index);
    return std::max<int64_t>(KeysPerBlockOf(index).load(std::memory_order_relaxed), 1);
  }
  CCacheIndexFile* file = CachedFileOf(index);
  if (index.m_nKeysPerBlock <= 0 && file != nullptr) (void)file->EstimateKeysPerBlock(&index, index.m_nIndexType);
  return std::max<int64_t>(index.m_nKeysPerBlock, 1);
}

}  // namespace trelun
