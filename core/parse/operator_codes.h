#pragma once
// The codes the expression and condition parsers give operators, as they
// stand in postfix steps and operator nodes (SetOperatorPriority and
// GetOperatorArity read the same codes).
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kOpConcat = 6;  // || under PIPES_AS_CONCAT
inline constexpr uint8_t kOpLike = 7;
inline constexpr uint8_t kOpIn = 8;
inline constexpr uint8_t kOpNotIn = 9;
inline constexpr uint8_t kOpExists = 10;
inline constexpr uint8_t kOpNotExists = 11;
inline constexpr uint8_t kOpNotLike = 16;
inline constexpr uint8_t kOpUnaryPlus = 18;
inline constexpr uint8_t kOpNullSafeEquals = 19;
inline constexpr uint8_t kOpEquals = 20;
inline constexpr uint8_t kOpNotEquals = 21;
inline constexpr uint8_t kOpGreater = 22;
inline constexpr uint8_t kOpGreaterOrEqual = 23;
inline constexpr uint8_t kOpLess = 24;
inline constexpr uint8_t kOpLessOrEqual = 25;
inline constexpr uint8_t kOpBetween = 27;
inline constexpr uint8_t kOpPriorLeft = 32;   // PRIOR a = b, while parsing
inline constexpr uint8_t kOpPriorRight = 33;  // a = PRIOR b, while parsing
inline constexpr uint8_t kOpIs = 34;
inline constexpr uint8_t kOpIsNot = 35;
inline constexpr uint8_t kOpBang = 39;
inline constexpr uint8_t kOpAnd = 40;
inline constexpr uint8_t kOpNot = 42;
inline constexpr uint8_t kOpUnaryMinus = 43;

}  // namespace trelun
