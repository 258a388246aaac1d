#pragma once
// Which words of a statement are operators, of which kind, and their
// operator codes: one reading for the server's expression parser and the
// client's, so that both put the same code into the same node.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

// Operator kinds of a word.
inline constexpr int32_t kNoOperator = 0;
inline constexpr int32_t kPrefixOperator = 1;
inline constexpr int32_t kBinaryOperator = 2;
inline constexpr int32_t kMinusOperator = 3;
inline constexpr int32_t kPriorOperator = 4;
inline constexpr int32_t kNotBetweenOperator = 9;
inline constexpr int32_t kPlusOperator = 12;

// What the kind of a word depends on around it.
struct OperatorNeighbours {
  bool afterNot = false;       // the word before is NOT
  bool hasNext = false;        // a word follows
  bool negatableNext = false;  // the next word is IN, LIKE, REGEXP or RLIKE
  bool openParenNext = false;  // the next word is "("
};

// The operator code of a token code or keyword id; 0 for none. || is OR
// unless the session concatenates with it.
uint8_t OperatorCodeOfWord(KeywordID id, bool pipesAsConcat);
// The binary operators that need no look at their neighbours: the
// punctuation operators (and ","), AND, OR, IS, DIV and XOR.
bool IsBinaryOperatorWord(KeywordID id);
int32_t OperatorKindOfWord(KeywordID id, const OperatorNeighbours& around);

// Whether the operator of `code` is read into the upper bound of a BETWEEN
// whose AND has been read (a BETWEEN b AND c LIKE d nests to the right):
// [NOT] BETWEEN, [NOT] IN, [NOT] LIKE and [NOT] REGEXP (NOT when BETWEEN
// follows it); a comparison or IS takes the whole BETWEEN.
bool ReadsIntoBetweenUpperBound(uint8_t code, bool betweenNext);

}  // namespace trelun
