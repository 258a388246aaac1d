#pragma once
// The optimizer's question to one index: about how many rows an access
// path by these key conditions touches. The tree answers from one or two
// descents and the live-key counts of the leaves between them, reading no
// rows and changing nothing.
#include <cstdint>

#include "server/storage/btree/key_conditions.h"

namespace trelun {

// The comparison kind of an IN list on the first key column.
inline constexpr uint8_t kKindIn = 8;

// Sibling walks of an estimate read at most this many leaves; the rest of
// the level is extrapolated from the index's block count.
inline constexpr int32_t kEstimateLeafCap = 64;

struct KeyEstimateRequest {
  // Key-column conditions in key order; the walk stops after the first
  // that is not an equality. Count 0: no condition.
  const KeyConditionList* conditions = nullptr;
  // Bit i: the index cannot serve condition i.
  uint32_t not_usable = 0;
  // The constants of an IN list (kind kKindIn on the first condition).
  const ValueCell* in_values = nullptr;
  int32_t in_count = 0;
  // The index's block count (0 when unknown): what a capped sibling walk
  // extrapolates from.
  uint32_t index_blocks = 0;
  // Out: the first estimate (cost units) and the estimated rows.
  int64_t first_estimate = 0;
  int64_t second_estimate = 0;
  // Out: the keys the alternatives counted (0 when none qualify; the rows
  // estimate never goes below 1) and the key class's keys in a tenth of a
  // node.
  int64_t counted = 0;
  int64_t keys_per_tenth = 0;
};

// The two estimates of X counted keys with K keys per block: X > 8 gives
// (X * K, X); 1 <= X <= 8 gives (8 X, X); otherwise (8, 1).
inline void SetKeyEstimates(KeyEstimateRequest& request, int64_t counted, int64_t keys_per_block) {
  request.counted = counted;
  request.keys_per_tenth = keys_per_block;
  if (counted > 8) {
    request.first_estimate = counted * keys_per_block;
    request.second_estimate = counted;
  } else if (counted >= 1) {
    request.first_estimate = counted * 8;
    request.second_estimate = counted;
  } else {
    request.first_estimate = 8;
    request.second_estimate = 1;
  }
}

}  // namespace trelun
