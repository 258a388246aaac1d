#pragma once
// A key bound computed from the rows of outer tables (a nested-loop join
// reaching its table through an index), brought into the key type of its
// index column before the tree compares keys with it. The driver checks
// every row the range gives against the whole condition, so a range may
// hold more keys than the bound's comparison, never fewer.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

enum class OuterBoundFit : uint8_t {
  kExact,        // `cell` is now a key value of the column
  kEqualsNoKey,  // no key equals it ('8.5' or 8.5 against an INT column)
  kUnfit,        // no key stands for it: the range must not bound by it
};

// Integer columns meet texts and DOUBLEs as MySQL compares them, as
// numbers: '08' and 8.0 are the key 8, 'abc' the key 0.
OuterBoundFit FitOuterKeyBound(ValueCell& cell, uint8_t column_type, CTrelunBufferPool& pool);

}  // namespace trelun
