#pragma once
// Pieces the evaluator's files share: operator codes it gives a meaning
// of its own, marker and truth cells, the aggregate steps and the IN sets
// of a record.
#include <cstdint>
#include <initializer_list>

#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {

struct InListRecord;
struct InListSet;

namespace evaluator_detail {

inline constexpr uint8_t kOperatorLike = 7;
inline constexpr uint8_t kOperatorIn = kNodeOperatorIn;
inline constexpr uint8_t kOperatorNotIn = kNodeOperatorNotIn;
inline constexpr uint8_t kOperatorAssign = 12;
inline constexpr uint8_t kOperatorRow = 15;  // the comma of a row constructor
inline constexpr uint8_t kOperatorNotLike = 16;
inline constexpr uint8_t kOperatorParenthesis = 18;
inline constexpr uint8_t kOperatorExists = 10;  // the prefix EXISTS of an expression
inline constexpr uint8_t kOperatorIs = 34;
inline constexpr uint8_t kOperatorIsNot = 35;
inline constexpr uint8_t kOperatorAnd = 40;
inline constexpr uint8_t kOperatorOr = 41;

// Whether the left operand alone decides AND or OR, as MySQL reads them:
// FALSE AND anything is 0 and TRUE OR anything is 1, without the right
// operand's value, errors or warnings. Only an INT decides (a comparison's
// or a connective's truth value, a column of INT); the answer in `truth`.
inline bool LeftDecides(uint8_t op, const ValueCell& left, int32_t& truth) {
  if (left.type != ValueType::Int || (op != kOperatorAnd && op != kOperatorOr)) return false;
  if (op == kOperatorAnd && left.Int() == 0) {
    truth = 0;
    return true;
  }
  if (op == kOperatorOr && left.Int() != 0) {
    truth = 1;
    return true;
  }
  return false;
}
inline constexpr uint8_t kFunctionBetween = 27;
// Operand kind of a value list the sub-query executor stores.
inline constexpr uint8_t kOperandIsStoredList = 8;
// IN-list record kinds beyond the parser's.
inline constexpr uint8_t kInListPrebuilt = 4;
inline constexpr uint8_t kInListStoredRow = 8;

// Byte 3 of a text cell read from a string literal that the parser stored
// as a compiled LIKE pattern (the form of like_pattern.h): the right side
// of LIKE is compiled while the statement is parsed, with its ESCAPE.
inline constexpr uint8_t kCompiledPatternMark = 0x4C;

// Whether a literal's payload is a compiled LIKE pattern: a string literal
// whose tokens run exactly up to its final NUL. Plain text never starts
// with a token's kind byte (1, 2 or 3) unless it is a control character.
bool IsCompiledPatternLiteral(const OperandRecord& head, const uint8_t* payload);

// Whether an operand is a row constructor, also in parentheses.
bool IsRowConstructor(const ExprEvaluator& e, uint8_t kind, uint32_t offset);

// The sub-query an operand stands for, also in parentheses: its first
// block, or 0 when the operand is no sub-query.
uint32_t SubqueryBlockOf(const ExprEvaluator& e, uint8_t kind, uint32_t offset);
// The quantifier the parser gave a sub-query block (kSubqueryPlain, All,
// Any), 0 when the block resolves to nothing.
uint8_t SubqueryQuantifier(const ExprEvaluator& e, uint32_t block);
// The answer of a predicate over a sub-query not run for want of an outer
// value: 4 (not decidable yet) for the deferred marker, 3 for a value of
// an outer query.
inline uint8_t PendingAnswer(ValueType marker) { return marker == ValueType::ForeignRow ? 3 : 4; }
// The block of an IN list over a sub-query, 0 for any other list.
uint32_t InListSubqueryBlock(const ExprEvaluator& e, uint32_t record);

// Counts the nesting of a walk over records; nesting deeper than any parse
// makes means records that lead in a circle.
class DepthGuard {
 public:
  static constexpr uint32_t kMaxDepth = 512;
  explicit DepthGuard(uint32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool TooDeep() const { return depth_ > kMaxDepth; }

 private:
  uint32_t& depth_;
};

// A cell for an intermediate value: what it owns is released unless the
// result took it over.
class TempCell {
 public:
  explicit TempCell(const ValueCell& out) : out_(out) {}
  ~TempCell() {
    if (cell.OwnsBuffer() && !(ValueCell::HoldsBuffer(out_.type) && out_.Text() == cell.Text())) {
      cell.ReleaseBuffer();
    }
  }
  TempCell(const TempCell&) = delete;
  TempCell& operator=(const TempCell&) = delete;
  ValueCell cell{};

 private:
  const ValueCell& out_;
};

// Gives back the text that evaluated arguments own, except the text the
// result took over.
inline void ReleaseArguments(ValueCell* values, uint8_t count, const ValueCell& result) {
  for (uint8_t k = 0; values != nullptr && k < count; ++k) {
    if (values[k].OwnsBuffer() && !(ValueCell::HoldsBuffer(result.type) && result.Text() == values[k].Text())) {
      values[k].ReleaseBuffer();
    }
  }
}

inline ValueCell MarkerCell(ValueType marker) {
  ValueCell c{};
  c.type = marker;
  return c;
}

// INT 1 or 0 for a true or false answer, NULL for any other.
inline ValueCell TruthCell(uint8_t answer) { return answer <= 1 ? IntCell(answer) : NullCell(); }

inline bool IsMarker(const ValueCell& c) { return c.type == ValueType::NoRow || c.type == ValueType::ForeignRow; }

// The deferred marker when a cell of either list is deferred, else the
// outer-value marker when one is that, else None.
inline ValueType ListMarker(const ValueList& a, const ValueList& b) {
  ValueType found = ValueType::None;
  for (const ValueList* list : {&a, &b}) {
    for (uint8_t i = 0; i < list->count; ++i) {
      if (list->cells[i].type == ValueType::NoRow) return ValueType::NoRow;
      if (list->cells[i].type == ValueType::ForeignRow) found = ValueType::ForeignRow;
    }
  }
  return found;
}

// Functions of graph objects, which answer kUnderDevelopment until those objects exist.
inline bool IsGraphFunction(uint8_t code) { return code == 91 || code == 92 || code == 236 || code == 238 || code == 239; }

// Codes that name operators or words, never a function the evaluator runs.
inline bool IsRefusedFunction(uint8_t code) {
  if (code < 27 || (code >= 28 && code <= 49)) return true;
  if (code == 51 || code == 56 || code == 57 || (code >= 93 && code <= 104)) return true;
  if (code == 107 || code == 108 || code == 118) return true;
  return code == 248 || code == 255;
}

// A value a cell keeps across rows: text and bytes are copied into a heap
// buffer the cell owns (the one it owns already, while the value fits),
// never left pointing into a row. kOk or kOutOfMemory.
[[nodiscard]] int32_t KeepValue(ValueCell& keeper, const ValueCell& value);

// Steps the accumulator `out` of an aggregate by one row's argument values.
// What an aggregate gives for a group that met no value: COUNT 0, BIT_AND
// every bit of an unsigned BIGINT, BIT_OR and BIT_XOR 0, the others NULL.
ValueCell EmptyAggregateValue(uint8_t code);

[[nodiscard]] int32_t StepAggregate(ExprEvaluator& e, uint8_t code, const FunctionArgList& head,
                                    const ValueCell* values, ValueCell& out);

// The set an IN-list record stands for: a prebuilt set (kind 4; none when
// its holder has no set), or one built from the items (kind 2), kept for
// the next row while its items are constants. 1533 for a record or holder
// that resolves to nothing; 99 for sub-query records.
[[nodiscard]] int32_t ResolveInSet(ExprEvaluator& e, uint32_t record, const InListRecord& in,
                                   const InListSet*& set);

// Whether `left` is among what the IN-list record at `record` stands for:
// 1 found, 0 not found, 2 unknown. A set answers as the three-valued OR of
// = over its items; a stored row (kind 8, none when its count is 0) as =
// against that row. 1533 for a record that resolves to nothing; 1532 for a
// row of another width; 3 or 4 for a sub-query not run for want of an outer
// value (PendingAnswer).
[[nodiscard]] int32_t InListMembership(ExprEvaluator& e, uint32_t record, const ValueList& left, uint8_t& answer);

// The value of IN (8) or NOT IN (9) for a membership answer: NULL when it
// is unknown.
inline ValueCell InListResult(uint8_t answer, uint8_t op) {
  if (answer == 3 || answer == 4) return MarkerCell(answer == 3 ? ValueType::ForeignRow : ValueType::NoRow);
  if (answer == 2) return NullCell();
  const bool holds = op == kOperatorIn ? answer == 1 : answer == 0;
  return IntCell(holds ? 1 : 0);
}

// Whether each of the `count` items of an IN-list record of kind 2 is a
// literal (false for items that resolve to nothing).
bool HoldsOnlyLiterals(const ExprEvaluator& e, uint32_t record, uint32_t count);

// Builds the set of an IN-list record of kind 2 into `set`, evaluating the
// items on the evaluator's current row; `constant` tells whether every
// item is a literal.
[[nodiscard]] int32_t BuildInListSet(ExprEvaluator& e, uint32_t record, InListSet& set, bool& constant);

}  // namespace evaluator_detail
}  // namespace trelun
