#pragma once
// The comparisons of the executor: the three-way order of two cells that
// index keys, sorts and the executor share, the order of value lists, and
// the three-valued comparison of rows (row constructors on both sides).
//
// One rule throughout: cells of one type in their own order (text in the
// one collation, BLOBs by their bytes); cells of different types through
// the comparison predicates, so a number against numeric text compares by
// value ('2' and 2 are equal, 10 is above '5.5').
#include <cstdint>

#include "core/values/cell/text_order_of.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// -1, 0 or 1. NULL and the empty cell before everything else (two of them
// equal); the no-key marker of index keys above everything else; a pair
// that has no order (a BLOB against a number) counts as equal.
// Text in `text_order` joined with the cells' own (CommonTextOrder).
int32_t CompareValueCells(const ValueCell& a, const ValueCell& b, TextOrder text_order);

// The first non-zero CompareValueCells over the left list's count (the
// right list must be as long); text case-sensitively when either cell of a
// pair carries a binary collation.
int32_t CompareValueLists(const ValueCell* left, const ValueCell* right, uint8_t count);

// Cell by cell for keys and stored rows: -1 (a NULL on the left or two
// NULLs: NULL never matches), 1 (a NULL on the right), else as
// CompareValueLists; the first non-zero result, 0 when every cell is equal.
int32_t CompareKey(const ValueCell* stored, const ValueCell* key, uint8_t count);

// Truth answers of the comparisons below.
inline constexpr uint8_t kAnswerFalse = 0;
inline constexpr uint8_t kAnswerTrue = 1;
inline constexpr uint8_t kAnswerUnknown = 2;
inline constexpr uint8_t kAnswerOuterValue = 3;
inline constexpr uint8_t kAnswerLater = 4;

// One comparison operator on two cells, three-valued: 19 <=>, 20 =, 21 <>,
// 22 >, 23 >=, 24 <, 25 <=. A NULL or empty side gives unknown (except for
// <=>); a value of an outer query gives 3; a deferred value true, so that a
// value not computable yet rejects no row. Text compares in `text_order`
// joined with the cells' own (CommonTextOrder). Any other operator: false.
uint8_t CompareTruth(uint8_t op, const ValueCell& a, const ValueCell& b, TextOrder text_order);

// The same operator on two rows of `count` cells each: = is the
// three-valued AND over the pairs, <> its negation, <=> true when every
// pair is; the orders compare lexicographically: the first pair that is
// not equal decides, and a pair of unknown equality before it makes the
// answer unknown.
uint8_t CompareRowTruth(uint8_t op, const ValueCell* a, const ValueCell* b, uint8_t count, TextOrder text_order);

// x BETWEEN low AND high with the bound operators `low_op` (22 or 23) and
// `high_op` (24 or 25), three-valued: one false bound decides alone. The
// three compare as one type, as in MySQL: text beside a number, with no
// date among them, compares as the number it begins with, so 'Zz' BETWEEN
// ' 7 ' AND 1 is 0 >= 7, false.
uint8_t BetweenTruth(uint8_t low_op, uint8_t high_op, const ValueCell& x, const ValueCell& low, const ValueCell& high);

inline bool IsComparisonOperator(uint8_t op) { return op >= 19 && op <= 25; }

}  // namespace trelun
