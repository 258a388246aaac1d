#pragma once
// What the select-list parser asks about single words: whether a word is an
// operator (a word after one is an operand, never an alias); and the
// ONLY_FULL_GROUP_BY match of a column select item against the GROUP BY
// list, which the query-block binder applies.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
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
int32_t ClassifyOperatorToken(ServerSqlParser& parser, TokenList& tokens, int32_t index);

// 1 when the GROUP BY list (an OrderList) has an item named `column`, or
// named `alias` (that item then becomes the column); a matching item takes
// the alias (quotes removed, at most 63 characters). 0 when none matches,
// for an alias that is punctuation or an unclosed quote, and when the
// document is full. `alias` may be null or empty.
int32_t MatchGroupItem(ServerSqlParser& parser, const char* column, const char* alias, uint32_t groupList);

}  // namespace trelun
