/*
 * Answers cost questions about an index by passing them to the cached index file behind it. Both
 * row estimate methods meet in EstimateRowsFor, which packs the conditions and the statement's
 * session and stamp into a request and reads the count back from it. SpreadFactor needs no
 * session, as it works from a figure kept on the index itself.
 */
#include "server/sql/optimizer/cached_index_estimates.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/cache_index_file.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The kind is tested before the cast, since m_pIndexFile is only cast to this class when
// m_nFileType says so.
CCacheIndexFile* CachedFileOf(const IndexInfo& index) {
  if (index.m_nFileType != kCachedIndexFileKind || index.m_pIndexFile == nullptr) return nullptr;
  return static_cast<CCacheIndexFile*>(index.m_pIndexFile);
}

}  // namespace

int32_t CachedIndexEstimates::EstimateRows(IndexInfo& index, const KeyConditionList& conditions,
                                           const ValueCell* in_values, int32_t in_count, int64_t& rows) {
  return EstimateRowsFor(nullptr, index, conditions, in_values, in_count, rows);
}

int32_t CachedIndexEstimates::EstimateRowsFor(CExecuteContext* context, IndexInfo& index,
                                              const KeyConditionList& conditions, const ValueCell* in_values,
                                              int32_t in_count, int64_t& rows) {
  CCacheIndexFile* file = CachedFileOf(index);
  if (file == nullptr || context == nullptr || context->session == nullptr) return kNoIndexEstimate;
  IndexFileContext file_context;
  file_context.session = context->session;
  file_context.stamp = context->stamp;
  KeyEstimateRequest request;
  request.conditions = &conditions;
  request.in_values = in_values;
  request.in_count = in_count;
  const int32_t code = file->EstimateKeyRange(file_context, &index, index.m_nIndexType, request);
  // Key kinds without a tree answer through their own issues.
  if (code == kBtreeIndexTypeInvalid || code == kOperationNotSupported) return kNoIndexEstimate;
  if (code != kOk) return code;
  // A negative count becomes 0. `rows` is written only here, so with any other code the caller's
  // variable keeps its value.
  rows = std::max<int64_t>(request.second_estimate, 0);
  return kOk;
}

int64_t CachedIndexEstimates::SpreadFactor(IndexInfo& index) {
  CCacheIndexFile* file = CachedFileOf(index);
  // The call's own result is dropped: what counts is m_nKeysPerBlock, read again below. A figure
  // still at 0 or less gives 1, so the result can be used as a divisor.
  if (index.m_nKeysPerBlock <= 0 && file != nullptr) (void)file->EstimateKeysPerBlock(&index, index.m_nIndexType);
  return std::max<int64_t>(index.m_nKeysPerBlock, 1);
}

}  // namespace trelun
