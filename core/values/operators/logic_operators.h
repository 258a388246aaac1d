#pragma once
// AND, OR, XOR and NOT of SQL's three-valued logic over evaluated values:
// NULL is unknown, the result INT 0 or 1 or NULL. They always succeed; the
// truth of each type is the core's (truth_values.h).
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// `result` may be an operand.
[[nodiscard]] int32_t EvaluateAnd(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                                  ValueCell& result);
[[nodiscard]] int32_t EvaluateOr(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                                 ValueCell& result);
[[nodiscard]] int32_t EvaluateXor(CTrelunBufferPool& pool, const ValueCell& left, const ValueCell& right,
                                  ValueCell& result);
[[nodiscard]] int32_t EvaluateNot(CTrelunBufferPool& pool, const ValueCell& operand, ValueCell& result);

}  // namespace trelun
