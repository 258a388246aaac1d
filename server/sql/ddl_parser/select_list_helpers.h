#pragma once
// What the select-list parser asks about single words: whether a word is an
// operator (a word after one is an operand, never an alias).
#include <cstdint>

namespace trelun {

class CParseSql;
struct TokenList;

inline constexpr int32_t kNotOperator = 0;
inline constexpr int32_t kUnaryOperatorClass = 1;
inline constexpr int32_t kBinaryOperatorClass = 2;
inline constexpr int32_t kMinusOperatorClass = 3;
inline constexpr int32_t kPriorOperatorClass = 4;
inline constexpr int32_t kPlusOperatorClass = 12;

// The operator class of token `index`: 0 none, 1 unary (!, ~, NOT before
// an operand), 2 binary (comparisons, arithmetic, AND, OR, LIKE, IN, NOT
// IN, NOT LIKE, MOD not followed by "("...), 3 minus, 4 PRIOR, 12 plus.
int32_t ClassifyOperatorToken(CParseSql& parser, TokenList& tokens, int32_t index);

}  // namespace trelun
