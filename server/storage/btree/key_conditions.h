#pragma once
// The search key or range of one tree operation, and the row of values a
// new entry is built from: one condition per key column, in key order.
#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// Comparison kinds of a key condition on column value x.
inline constexpr uint8_t kKindLikePrefix = 7;
inline constexpr uint8_t kKindEqual = 20;        // x = v
inline constexpr uint8_t kKindNotEqual = 21;     // x <> v
inline constexpr uint8_t kKindGreater = 22;      // x > v
inline constexpr uint8_t kKindGreaterEqual = 23; // x >= v
inline constexpr uint8_t kKindLess = 24;         // x < v
inline constexpr uint8_t kKindLessEqual = 25;    // x <= v
inline constexpr uint8_t kKindBetween = 27;      // low <= x <= high
inline constexpr uint8_t kKindBetweenOpenLow = 28;   // low < x <= high
inline constexpr uint8_t kKindBetweenOpenHigh = 29;  // low <= x < high
inline constexpr uint8_t kKindBetweenOpen = 30;      // low < x < high
inline constexpr uint8_t kKindIsNull = 34;
inline constexpr uint8_t kKindIsNotNull = 35;

inline constexpr int32_t kMaxKeyConditions = 9;

struct KeyCondition {
  uint8_t reserved = 0;
  uint8_t kind = kKindEqual;
  uint8_t type = 0;  // value type code of the column
  // A LIKE prefix (kind 7) whose pattern goes on past the prefix: without
  // it only keys equal to the prefix match.
  bool pattern_continues = false;
  ValueCell low{};   // compared value; the low end of a two-sided range
  ValueCell high{};  // the high end of a two-sided range; entries are built from it
};

struct KeyConditionList {
  int32_t count = 0;
  KeyCondition items[kMaxKeyConditions];
};

inline bool IsTwoSidedKind(uint8_t kind) { return kind >= kKindBetween && kind <= kKindBetweenOpen; }

// Whether x passes `kind`, given the signs of (x - low) and (x - high).
// False in *known for a kind the range tests do not handle.
bool KeyKindHolds(uint8_t kind, int32_t sign_low, int32_t sign_high, bool* known);

}  // namespace trelun

namespace trelun {

// Whether a column value passes a condition, compared in the order of
// CompareCellOrder. NULL passes IS NULL alone; every other value passes IS
// NOT NULL. False in *known for a kind the range tests do not handle.
bool KeyValueHolds(const KeyCondition& condition, const ValueCell& value, bool* known);

// The condition that bounds a range: the first that is not an equality,
// or the last when all are equalities.
int32_t RangeColumn(const KeyConditionList& list);

// Whether a range scan goes on into the neighbour leaf, given the kind of
// the range column and the sign of (search value - the leaf's edge key):
// the rule of the design note in btree_key_class.h.
int32_t ContinueScanBySign(uint8_t kind, bool forward, int32_t sign);

}  // namespace trelun
