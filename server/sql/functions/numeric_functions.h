#pragma once
// The numeric functions: ABS, CEIL, FLOOR, MOD, POWER, SQRT, EXP, LN, LOG2,
// LOG10, LOG, SIGN and PI. Text reads as the number it begins with; NULL
// gives NULL. Logarithms of a number at or below 0 (and LOG to a base at or
// below 0, or of 1) are NULL, never an infinity; POWER and EXP that overflow
// or give no number fail with kDoubleOutOfRange.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// Sub-codes of the logarithm code.
inline constexpr uint8_t kNaturalLogarithm = 30;
inline constexpr uint8_t kBinaryLogarithm = 31;
inline constexpr uint8_t kDecimalLogarithm = 32;

// INT, BIGINT, DECIMAL and DOUBLE keep their type; anything else is DOUBLE.
[[nodiscard]] int32_t AbsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CeilBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t FloorBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The remainder takes the dividend's sign (MOD(-7, 2) is -1).
[[nodiscard]] int32_t ModBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t PowerBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t SqrtBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ExpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// LN, LOG2 and LOG10, told apart by the sub-code.
[[nodiscard]] int32_t LogarithmBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// LOG(b, x), or LOG(x) = LN(x) when the second argument is omitted.
[[nodiscard]] int32_t LogBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// -1, 0 or 1, compared exactly with 0.
[[nodiscard]] int32_t SignBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t PiBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
