#pragma once
// A 64-bit key that a sorted row set keeps beside each entry so that most
// comparisons during a search never follow the entry's row pointer into
// scattered memory.
//
// Integer keys (CellOrderPrefix): INT and BIGINT by value (the sign bit
// flipped, so that unsigned order is value order), NULL and the empty cell
// below every integer; for a descending column the bits are inverted. Key 0
// means "none" and is reserved: a key that would be 0 becomes 1, which it
// then shares with its neighbour. So at the very ends of the range keys may
// be equal without their cells being equal (ascending: NULL, INT64_MIN and
// INT64_MIN + 1; descending: INT64_MAX and INT64_MAX - 1, and NULL with
// INT64_MIN). An unsigned BIGINT above 2^63-1 shares INT64_MAX's key. Text keys (text_order_prefix.h) order VARCHAR cells by their
// first characters, NULL below every text. Keys of the two kinds do not
// compare with each other, so a set keeps one kind, the one its first row
// with a key calls for (OrderPrefixRule); any other cell gets
// kNoOrderPrefix. Comparisons with it, and comparisons of equal keys, go to
// the rows.
#include <cstdint>

#include "core/collation/collation.h"
#include "core/rows/text_order_prefix.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr uint64_t kNoOrderPrefix = 0;

uint64_t CellOrderPrefix(const ValueCell& cell, bool descending);

// -1 or 1 when both keys are usable and differ (the cells, and so the rows,
// are in that order); 0 when the keys decide nothing.
inline int32_t CompareOrderPrefixes(uint64_t a, uint64_t b) {
  if (a == kNoOrderPrefix || b == kNoOrderPrefix || a == b) return 0;
  return a < b ? -1 : 1;
}

// Which cells of a sort column get keys, and how.
struct OrderPrefixRule {
  enum class Kind : uint8_t {
    kUndecided,  // no cell with a key of its own met yet: only NULLs get one
    kIntegers,   // INT and BIGINT
    kTexts,      // VARCHAR of one text order
  };

  // The rule a cell calls for: kUndecided for a cell without a key of its
  // own (NULL, DOUBLE ..., text whose collation gives no text keys).
  static OrderPrefixRule For(const ValueCell& cell);

  // The key of a cell under this rule, kNoOrderPrefix for none.
  uint64_t Of(const ValueCell& cell, bool descending) const;

  Kind kind = Kind::kUndecided;
  TextOrder text_order = TextOrder::kCollation;  // of the texts keyed (TextOrderOf)
  const TextOrderPrefix* text = nullptr;
};

}  // namespace trelun
