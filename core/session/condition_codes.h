#pragma once
// The codes of a condition tree (CondNodeRecord over ConditionPredicate,
// statement_records.h) that the parser writes and the binder, the optimizer
// and the executor read: the connective of a node, the kinds of its
// operands, and the predicate codes that are no plain comparison (the
// comparisons carry the B-tree's key kinds, 20 = to 25 <=).
#include <cstdint>

#include "core/session/statement_records.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// The predicate code of a CONNECT BY PRIOR equality.
inline constexpr uint8_t kPredicatePrior = 31;

// CondNodeRecord::connective.
inline constexpr uint8_t kConnectiveSingle = 0;  // the root of one predicate
inline constexpr uint8_t kConnectiveAnd = '(';
inline constexpr uint8_t kConnectiveOr = ')';
inline constexpr uint8_t kConnectiveXor = ',';

// CondNodeRecord::left_kind and right_kind.
inline constexpr uint8_t kCondOperandPredicate = 0;
inline constexpr uint8_t kCondOperandNode = 1;

// ConditionPredicate::code.
inline constexpr uint8_t kPredicateBare = 0;  // a bare expression, true when not zero
inline constexpr uint8_t kPredicateLike = 7;
inline constexpr uint8_t kPredicateIn = kNodeOperatorIn;
inline constexpr uint8_t kPredicateNotIn = kNodeOperatorNotIn;
inline constexpr uint8_t kPredicateExists = 10;
inline constexpr uint8_t kPredicateNotExists = 11;
inline constexpr uint8_t kPredicateNotLike = 16;
inline constexpr uint8_t kPredicateNullSafeEqual = 19;
inline constexpr uint8_t kPredicateAlwaysTrue = 36;
inline constexpr uint8_t kPredicateAlwaysFalse = 37;

// ConditionPredicate::binary: how the predicate compares texts. 0: as its
// operands' collations say (byte for byte when either is binary).
inline constexpr uint8_t kPredicateComparesBytes = 2;  // BINARY, or COLLATE binary
inline constexpr uint8_t kPredicateFoldsCase = 3;// COLLATE of a case-insensitive collation
inline constexpr uint8_t kPredicateComparesPaddedBytes = 4;  // COLLATE of a _bin collation

// The code of a predicate under COLLATE of an order.
inline uint8_t PredicateCodeOf(TextOrder order) {
  return order == TextOrder::kBytes ? kPredicateComparesBytes
         : order == TextOrder::kPaddedBytes ? kPredicateComparesPaddedBytes : kPredicateFoldsCase;
}

// The order a predicate's code asks for; the operands' own collations join
// it, but for kPredicateFoldsCase, which ApplyPredicateCollation enforces.
inline TextOrder PredicateTextOrder(uint8_t predicate_binary) {
  return predicate_binary == kPredicateComparesBytes         ? TextOrder::kBytes
         : predicate_binary == kPredicateComparesPaddedBytes ? TextOrder::kPaddedBytes
                                                             : TextOrder::kCollation;
}

// A text operand of a predicate whose COLLATE decides: its cell takes the
// binary or _bin collation, or loses it to fold letter case. Other cells
// stay.
inline void ApplyPredicateCollation(uint8_t predicate_binary, ValueCell& cell) {
  if (cell.type != ValueType::Varchar) return;
  if (predicate_binary == kPredicateComparesBytes) cell.collation = kCollationBinary;
  if (predicate_binary == kPredicateComparesPaddedBytes) cell.collation = kCollationPaddedBinary;
  if (predicate_binary == kPredicateFoldsCase) cell.collation = 0;
}

// ConditionPredicate::outer_side of a comparison: which operand carries a
// (+) outer-join mark (0 for IN, BETWEEN, a bare expression and PRIOR).
inline constexpr uint8_t kOuterSideNone = 1;
inline constexpr uint8_t kOuterSideRight = 2;
inline constexpr uint8_t kOuterSideLeft = 3;

}  // namespace trelun
