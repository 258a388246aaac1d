#pragma once
// The six comparison predicates of values of any types. They are two-valued:
// NULL is the lowest value and equals NULL, so index keys, sorting and range
// scans have one total order; the expression evaluator settles SQL's unknown
// results for NULL operands before it calls them. Each returns 1 when the
// relation holds, else 0; none fails or allocates.
//
// Mixed types meet in a common form: exact DECIMAL for numbers against DECIMALs and numeric text, doubles for
// numbers against dates and times (day numbers; equal within 1e-8 of a day) and for numbers against text that is
// no number (the number it begins with, 0 when none: 'abc' = 0, as MySQL), parsed values for date and time
// text, and the text form for what remains. Text compares in the one
// collation of the system, letter case ignored unless the system's case
// setting says otherwise (as index keys do); a binary string's text on
// either side compares by its bytes, else text of a _bin collation by its
// bytes with trailing spaces not counting (TextOrderOf). BLOBs and hexadecimal literals are
// binary strings: against each other and against text they compare by
// their bytes (memcmp order, a prefix first, every byte counting; a text
// without its trailing NULs), as MySQL compares strings when one side is
// binary. DOUBLE values compare exactly. A hexadecimal literal against a
// number is the unsigned number it stands for. A TIME (a span) has no order
// against a DATE or DATETIME. Pairs without a rule (a BLOB against a
// number, among others) satisfy no predicate, not even <>. Every rule holds
// whichever side each operand is on: a < b exactly when b > a.
#include <cstdint>

#include "core/values/cell/text_order_of.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

int32_t CompareGreater(const ValueCell& a, const ValueCell& b);
int32_t CompareLess(const ValueCell& a, const ValueCell& b);
int32_t CompareEqual(const ValueCell& a, const ValueCell& b);
int32_t CompareGreaterEqual(const ValueCell& a, const ValueCell& b);
int32_t CompareLessEqual(const ValueCell& a, const ValueCell& b);
int32_t CompareNotEqual(const ValueCell& a, const ValueCell& b);

// Three-valued equality of the = operator, IN lists and equality joins.
inline constexpr uint8_t kEqualityFalse = 0;
inline constexpr uint8_t kEqualityTrue = 1;
inline constexpr uint8_t kEqualityUnknown = 2;      // a NULL or empty operand
inline constexpr uint8_t kEqualityForeignRow = 3;   // a foreign-row marker takes part
// `text_order` is the order a predicate's BINARY or COLLATE asks for; the
// operands' own collations join it (CommonTextOrder). The no-row marker
// equals everything. A BLOB or hexadecimal literal equals a BLOB, literal or
// text of the same bytes, whatever `text_order` says.
uint8_t CheckValueEqual(const ValueCell& a, const ValueCell& b, TextOrder text_order);

// The order of two BLOBs by their bytes (core/text/byte_order.h): -1, 0 or
// 1. The predicates, sorting and grouping all order BLOBs by it.
int32_t CompareBlobBytes(const ValueCell& a, const ValueCell& b);

// Two ENUM or SET values (member_text.h) by the texts of their members, as
// MIN and MAX order them (sorting orders them by their numbers): -1, 0 or
// 1. A SET text too long for a buffer of kValueTextSize bytes, or either
// value not one of these, orders by the numbers.
int32_t CompareMemberTexts(const ValueCell& a, const ValueCell& b);

}  // namespace trelun
