#pragma once
// The order of two value cells when rows are sorted, grouped or made
// distinct: -1, 0 or 1 for a before, equal to or after b.
//
// Cells of one type: INT, TIME and DATE by their signed 32-bit payload,
// BIGINT as signed 64-bit, DOUBLE and DATETIME as doubles, VARCHAR (and a
// cell still typed CHAR or TEXT, as its column is) through
// the one text collation (CharCompare: trailing NULs ignored, letter case
// and trailing spaces too), or in `text_order`: the bytes in memcmp order,
// trailing spaces counting or not (binary strings, _bin collations),
// DECIMAL by value, BLOB by its bytes (CompareBlobBytes, as the predicates
// order BLOBs); every other type counts as equal.
// Cells of different types, which expressions of one result column can
// give: NULL (and the empty cell) before everything, numbers by value across
// INT, BIGINT, DOUBLE and DECIMAL, a BLOB or hexadecimal literal against a
// text by the bytes (as the predicates order them), anything else by type
// code, so the order stays total.
#include <cstdint>

#include "core/values/cell/text_order_of.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

int32_t CompareCellOrder(const ValueCell& a, const ValueCell& b, TextOrder text_order);

// Whether a cell's text compares by its bytes, letter case counting: a
// binary string (9 or 255) or text of a _bin collation.
inline bool HasBinaryCollation(const ValueCell& cell) { return TextOrderOf(cell) != TextOrder::kCollation; }

// The same, texts in the order their cells' collations give them
// (TextOrderOf), as the predicates and the value-key maps take it.
inline int32_t CompareCellOrder(const ValueCell& a, const ValueCell& b) {
  return CompareCellOrder(a, b, TextOrderOf(a, b));
}

}  // namespace trelun
