#pragma once
// The index estimates of the tree index files, cached and memory: the
// tree's own count of the keys between the ranges' ends (a cached index
// through its file's estimate cache), and the keys one block read gives.
// Other index kinds give no estimate.
#include "server/sql/optimizer/index_estimates.h"

namespace trelun {

class IndexFileEstimates final : public IIndexEstimates {
 public:
  // Without a statement there is no session to take the index's lock: no
  // estimate.
  [[nodiscard]] int32_t EstimateRows(IndexInfo& index, const KeyConditionList& conditions, const ValueCell* in_values,
                                     int32_t in_count, int64_t& rows) override;
  [[nodiscard]] int32_t EstimateRowsFor(CExecuteContext* context, IndexInfo& index, const KeyConditionList& conditions,
                                        const ValueCell* in_values, int32_t in_count, int64_t& rows) override;
  // A memory index's keys in a tenth of a node, known after its first
  // estimate (1 before it).
  int64_t SpreadFactor(IndexInfo& index) override;
};

}  // namespace trelun
