#pragma once
// The multiplication, division and modulo operators written into an existing
// cell, and the last step of AVG. The destination may be one of the
// operands; what it owned is released.

#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// kOk, or kBigintOutOfRange when a BIGINT product leaves the 64-bit range (the
// destination is then NULL). Every other failure is a NULL destination with
// code kOk.
[[nodiscard]] int32_t ValueMultiplyInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a,
                                        const ValueCell& b);
[[nodiscard]] int32_t ValueDivideInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a,
                                      const ValueCell& b);
[[nodiscard]] int32_t ValueModuloInto(ValueCell& destination, CTrelunBufferPool& pool, const ValueCell& a,
                                      const ValueCell& b);

// Turns an AVG accumulator (average mark 0xFF, row count in bytes 24-27)
// into the average: INT and BIGINT sums (64-bit) and DOUBLE sums give a
// DOUBLE, a DECIMAL sum the DECIMAL quotient. No rows give NULL. A cell
// without the mark is left alone; the mark is cleared.
void FinishAverage(ValueCell& cell, CTrelunBufferPool& pool);

}  // namespace trelun
