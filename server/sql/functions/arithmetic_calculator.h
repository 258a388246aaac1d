#pragma once
// The calculator of constant quantities in statement text (the amount before
// an interval unit that spans several tokens): numbers with an optional
// fraction, + - * /, and parentheses. '*' and '/' bind tighter than '+' and
// '-'; operators of one level group from the left ('8-4-2' is 2). Blanks and
// other characters separate numbers and are otherwise ignored.
#include <cstdint>
#include <string_view>

namespace trelun {

// Code of a malformed expression: two numbers in a row, a number with a
// second point, an operator without both operands (there is no unary minus),
// an unmatched parenthesis, no value at all, a division by zero or a result
// that is no finite number.
inline constexpr int32_t kMalformedArithmetic = 1;

// Sets `error` to 0 or kMalformedArithmetic and returns it; `result` holds
// the value only on 0. Allocates nothing; nesting deeper than 64
// parentheses is malformed.
[[nodiscard]] int32_t EvaluateArithmeticText(int32_t& error, std::string_view text, double& result);

}  // namespace trelun
