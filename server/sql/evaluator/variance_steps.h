#pragma once
// The accumulators of VAR_POP (VARIANCE), VAR_SAMP, STDDEV_POP (STD,
// STDDEV) and STDDEV_SAMP: AVG's code with sub-codes 1 to 4. The values of
// a group are folded in one at a time (Welford's method), so the sum of
// squares never cancels out. The accumulator is one cell that holds all
// its state, which the group's row and the containers copy as any cell:
// the mean in the payload as a DOUBLE, the sum of squared differences in
// bytes 16-23, the count of values in row_count, and the kind in byte 2.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint8_t kVariancePopulation = 1;
inline constexpr uint8_t kVarianceSample = 2;
inline constexpr uint8_t kDeviationPopulation = 3;
inline constexpr uint8_t kDeviationSample = 4;

// Whether `sub_code` of AVG's code names a variance or deviation.
inline bool IsVarianceKind(uint8_t sub_code) { return sub_code >= kVariancePopulation && sub_code <= kDeviationSample; }

// Adds one value (NULL passes, text reads as its number) to the
// accumulator of `kind`. kOk or the conversion's code.
[[nodiscard]] int32_t StepVariance(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value,
                                   uint8_t kind);

// Turns a variance accumulator into its DOUBLE (NULL for a sample of one
// value); any other cell stays as it is.
void FinishVariance(ValueCell& cell);

}  // namespace trelun
