#pragma once
// The rows an evaluator reads columns from: one image per table position
// of a query block, as the row sources and result containers hand them over.
#include <cstdint>

namespace trelun {

// What a row slot holds.
enum class RowKind : uint8_t {
  kNone = 0,           // no row yet
  kStoredRecord = 1,   // a stored record of `length` bytes
  kCountedCells = 2,   // a 32-bit cell count, then the cells
  kGroupedCells = 3,   // plain cells: group values and accumulators
  kEntity = 4,         // a row produced by a graph or JSON iterator
  kCellPointers = 6,   // pointers to cells, null for NULL; `length` of them when not 0
};

struct RowSlot {
  RowKind kind = RowKind::kNone;
  int32_t length = 0;
  int64_t timestamp = 0;  // 100-ns ticks since 1601, shifted left by 5; 0 none
  uint64_t data_id = 0;
  const void* data = nullptr;
  void* entity = nullptr;
};

// The step of the join order an owner is driving: the table it reads and
// its position in the order (1-based). The planner's step record carries
// more; the evaluator and the checker read only these.
struct PlanStepView {
  uint8_t table_number = 0;
  uint8_t position = 0;
  uint8_t query_level = 0;
};

}  // namespace trelun
