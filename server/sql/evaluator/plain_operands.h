#pragma once
// A predicate whose two operands are plain values (a column, a constant, a
// variable: no operator, no call, no row, no sub-query) compares what the
// two operand records give; the checker need not walk the operand trees
// for every row. When one side is a literal constant (a number, a decimal,
// a date, or a text whose value is the record's own payload), the value is
// found once and kept, so a row reads only its column. What the form was
// found from (both operand nodes, the constant's record) is kept too and
// compared before each use, so a record changed in place is never answered
// from the old form; a kept text is pointed at the record where it stands
// now.
#include <cstdint>

#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct ExprEvaluator;

struct PlainOperands {
  static constexpr uint32_t kMaxConstantRecord = 64;

  bool plain = false;             // false: the operand trees are walked
  uint32_t operands[2] = {0, 0};  // the operand records of the left and right sides
  ExprNodeRecord nodes[2]{};      // the two sides' nodes as found
  uint8_t constant_side = 0;      // 0 none kept; 1 the left side, 2 the right
  uint32_t constant_size = 0;     // bytes of the constant's record (head and payload)
  uint8_t constant_record[kMaxConstantRecord]{};
  bool constant_is_payload = false;  // the constant's text is its record's payload
  ValueCell constant{};
};

// The plain form of `p`, if it has one (a comparison or LIKE of two plain
// operands without a third); `plain` false otherwise.
PlainOperands FindPlainOperands(ExprEvaluator& evaluator, const ConditionPredicate& p);

// Whether the records `p` names still hold what `found` was found from;
// when they do and a constant is kept, `constant` is its value now.
bool StillPlain(const ExprEvaluator& evaluator, const ConditionPredicate& p, const PlainOperands& found,
                ValueCell& constant);

}  // namespace trelun
