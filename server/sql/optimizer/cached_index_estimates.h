#pragma once
// The index estimates of the cached index files: the tree's own count of
// the keys between the ranges' ends, through the file's estimate cache.
// Other index kinds give no estimate yet.
#include "server/sql/optimizer/index_estimates.h"

namespace trelun {

class CachedIndexEstimates final : public IIndexEstimates {
 public:
  // Without a statement there is no session to take the index's lock: no
  // estimate.
  [[nodiscard]] int32_t EstimateRows(IndexInfo& index, const KeyConditionList& conditions, const ValueCell* in_values,
                                     int32_t in_count, int64_t& rows) override;
  [[nodiscard]] int32_t EstimateRowsFor(CExecuteContext* context, IndexInfo& index, const KeyConditionList& conditions,
                                        const ValueCell* in_values, int32_t in_count, int64_t& rows) override;
  int64_t SpreadFactor(IndexInfo& index) override;
};

}  // namespace trelun
