#pragma once
// The optimizer's question to an index: about how many rows do these key
// conditions reach, and how many keys does one block read give. The host
// registers the implementation over the index files at start-up; tests
// give their own.
#include <cstdint>

#include "server/storage/btree/key_conditions.h"

namespace trelun {

struct IndexInfo;

class IIndexEstimates {
 public:
  virtual ~IIndexEstimates() = default;
  // Rows the conditions (key columns in key order; an IN list as kind 8 on
  // the first with its values in `in_values`) reach in `index`. kOk with
  // `rows` >= 0; kNoIndexEstimate when the index kind gives none (the plan
  // then counts the table's rows); other codes are failures.
  [[nodiscard]] virtual int32_t EstimateRows(IndexInfo& index, const KeyConditionList& conditions,
                                             const ValueCell* in_values, int32_t in_count, int64_t& rows) = 0;
  // Keys one block read gives (>= 1): what a cost is rows divided by.
  virtual int64_t SpreadFactor(IndexInfo& index) = 0;
};

// The process's index estimates (null: none registered). Registered once
// at start-up, before statements run.
void RegisterIndexEstimates(IIndexEstimates* estimates);
IIndexEstimates* RegisteredIndexEstimates();

}  // namespace trelun
