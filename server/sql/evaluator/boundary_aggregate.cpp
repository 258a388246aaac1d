/*
 * Decides in two steps whether a block's MIN and MAX can be taken from the ends of an index scan.
 * BoundaryAggregateOf walks the expression tree of each select item through readers that call one
 * another and share one BoundaryCalls; the first part they cannot accept ends the walk with
 * `found` false. BoundaryServedBy then holds that result against a chain of access records, so it
 * needs the outcome of the first step. Records are looked up by offset through the evaluator, and
 * a failed lookup counts as a plain no.
 */
#include "server/sql/evaluator/boundary_aggregate.h"

#include <cstddef>

#include "core/parse/function_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/text_order_of.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// Also ends the walk over a `next` chain that loops back on itself: 4096 items are read, and one
// more makes the answer none.
constexpr int32_t kMostSelectItems = 4096;
constexpr int32_t kMostKeyColumns = 8;
constexpr uint8_t kRangeNullSafeEqual = 19;
constexpr uint8_t kRangeEqual = 20;
// An item's root has depth 0, so a node at depth 64 is still read and one at 65 is refused, which
// bounds the recursion.
constexpr int32_t kMostNodeDepth = 64;

// The operand offset of the column reference a call's only argument is,
// or 0.
uint32_t ColumnArgument(const ExprEvaluator& e, uint32_t arguments) {
  // One lookup covers the list head and its first slot, so the slot is read below without a check
  // of its own.
  const uint8_t* head = e.At(arguments, sizeof(FunctionArgList) + kFunctionArgSlotSize);
  if (head == nullptr || LoadRecord<FunctionArgList>(head).count != 1) return 0;
  const uint8_t* entry = e.At(LoadRecord<uint32_t>(head + sizeof(FunctionArgList)), sizeof(FunctionArgEntry));
  if (entry == nullptr) return 0;
  const auto argument = LoadRecord<FunctionArgEntry>(entry);
  uint32_t offset = 0;
  if (argument.kind == kArgIsOperand) {
    offset = argument.offset;
  } else if (argument.kind == kArgIsNode) {
    const uint8_t* inner = e.At(argument.offset, sizeof(ExprNodeRecord));
    if (inner == nullptr) return 0;
    const auto node = LoadRecord<ExprNodeRecord>(inner);
    // A node with op 0 over a value stands for that value, so the operand beneath it is taken as
    // the argument.
    if (node.left_kind == kOperandIsValue && node.op == 0) offset = node.left;
  }
  const uint8_t* operand = offset != 0 ? e.OperandAt(offset) : nullptr;
  return operand != nullptr && IsColumnReference(operand) ? offset : 0;
}

// What the walk of the select list found so far.
struct BoundaryCalls {
  uint8_t table_number = 0;
  uint8_t query_level = 0;
  // 0 until a call is accepted. A reference with column 0 is refused, so the first accepted call
  // always sets it.
  uint8_t column = 0;
  uint32_t operand = 0;
  bool min = false;
  bool max = false;
};

// MIN or MAX of one plain column of the block's table, the same column as
// every call before it.
bool ReadBoundaryCall(const ExprEvaluator& e, const ExprNodeRecord& node, BoundaryCalls& calls) {
  const uint32_t offset = ColumnArgument(e, node.left);
  if (offset == 0) return false;
  // ColumnArgument has already found a column reference at this offset, so the second lookup is
  // not tested for null.
  const auto c = LoadRecord<ColumnReference>(e.OperandAt(offset));
  // A text compared byte for byte may not be in the index's order.
  if (c.table_number != calls.table_number || (calls.query_level != 0 && c.query_level != calls.query_level) ||
      c.all_columns != 0 || c.path_form != 0 || c.column == 0 ||
      TextOrderOfCollationByte(c.collation) != TextOrder::kCollation) {
    return false;
  }
  if (calls.column != 0 && c.column != calls.column) return false;  // two columns: no single read
  calls.column = c.column;
  // The first call's reference is kept; later calls read the same column, so one operand serves
  // MIN and MAX alike.
  if (calls.operand == 0) calls.operand = offset;
  (node.op == function_code::kMax ? calls.max : calls.min) = true;
  return true;
}

bool ReadBoundaryTree(const ExprEvaluator& e, uint32_t expression, BoundaryCalls& calls, int32_t depth);

// A constant, or a node whose value follows from the calls and constants.
bool ReadBoundaryOperand(const ExprEvaluator& e, uint8_t kind, uint32_t offset, BoundaryCalls& calls, int32_t depth) {
  // Depth grows at this step and not in ReadBoundaryArguments, so nesting through operators and
  // through calls counts against the same limit.
  if (kind == kOperandIsNode) return ReadBoundaryTree(e, offset, calls, depth + 1);
  if (kind != kOperandIsValue) return false;  // a sub-query, a stored list, ...
  const uint8_t* operand = e.OperandAt(offset);
  // A bare column fails here: its value changes from row to row, so the rows at the range's ends
  // would not settle it.
  return operand != nullptr && operand[offsetof(OperandRecord, kind)] == static_cast<uint8_t>(OperandKind::kLiteral);
}

// The arguments of a call that is no aggregate.
bool ReadBoundaryArguments(const ExprEvaluator& e, uint32_t arguments, BoundaryCalls& calls, int32_t depth) {
  const uint8_t* head = e.At(arguments, sizeof(FunctionArgList));
  if (head == nullptr) return false;
  const uint8_t count = LoadRecord<FunctionArgList>(head).count;
  const uint8_t* slots = e.At(arguments + sizeof(FunctionArgList), kFunctionArgSlotSize * count);
  // A null lookup is a failure only when there are slots to read; a call without arguments is
  // accepted.
  if (slots == nullptr && count != 0) return false;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* entry = e.At(LoadRecord<uint32_t>(slots + kFunctionArgSlotSize * i), sizeof(FunctionArgEntry));
    if (entry == nullptr) return false;
    const auto argument = LoadRecord<FunctionArgEntry>(entry);
    // Mapping the kind lets one reader serve arguments and operands. The next line refuses the
    // kinds that this mapping would pass off as values.
    const uint8_t kind = argument.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue;
    if (argument.kind != kArgIsNode && argument.kind != kArgIsOperand) return false;
    if (!ReadBoundaryOperand(e, kind, argument.offset, calls, depth)) return false;
  }
  return true;
}

// MAX(a) - MIN(a) + 1 descends to both calls, sets `max` and `min`, and accepts the 1 as a
// literal. MAX(a) + b fails at b.
bool ReadBoundaryTree(const ExprEvaluator& e, uint32_t expression, BoundaryCalls& calls, int32_t depth) {
  const uint8_t* place = e.At(expression, sizeof(ExprNodeRecord));
  if (place == nullptr || depth > kMostNodeDepth) return false;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind == kOperandIsCall) {
    if (node.right_kind != kNoRightOperand && !ReadBoundaryOperand(e, node.right_kind, node.right, calls, depth)) {
      return false;
    }
    if (node.op == function_code::kMin || node.op == function_code::kMax) return ReadBoundaryCall(e, node, calls);
    // Another aggregate needs every row.
    if (IsAggregateCode(node.op)) return false;
    // IFNULL(MIN(a), 0) gets here for IFNULL, and its arguments then lead back to the tree reader
    // for MIN.
    return ReadBoundaryArguments(e, node.left, calls, depth);
  }
  // An IN list, EXISTS or an assignment reads more than constants.
  if (node.op == evaluator_detail::kOperatorIn || node.op == evaluator_detail::kOperatorNotIn ||
      node.op == evaluator_detail::kOperatorExists || node.op == evaluator_detail::kOperatorAssign) {
    return false;
  }
  if (!ReadBoundaryOperand(e, node.left_kind, node.left, calls, depth)) return false;
  return node.right_kind == kNoRightOperand || ReadBoundaryOperand(e, node.right_kind, node.right, calls, depth);
}

}  // namespace

BoundaryAggregate BoundaryAggregateOf(const ExprEvaluator& evaluator, uint32_t first_select_item, uint8_t table_number,
                                      uint8_t query_level) {
  BoundaryAggregate none;
  BoundaryCalls calls;
  calls.table_number = table_number;
  calls.query_level = query_level;
  uint32_t item = first_select_item;
  for (int32_t guard = 0; item != 0; ++guard) {
    const uint8_t* place = evaluator.At(item, sizeof(SelectItem));
    if (place == nullptr || guard >= kMostSelectItems) return none;
    const auto select = LoadRecord<SelectItem>(place);
    if (!ReadBoundaryTree(evaluator, select.expression, calls, 0)) return none;
    item = select.next;
  }
  // A list of constants passes the walk without a call, and an empty list never enters it; neither
  // has a boundary to read.
  if (!calls.min && !calls.max) return none;
  BoundaryAggregate found;
  found.found = true;
  found.column = calls.column;
  // MIN alone and MIN with MAX both give false, so the first read starts at the low end; MAX alone
  // gives true.
  found.largest = !calls.min;
  found.both_ends = calls.min && calls.max;
  found.column_operand = calls.operand;
  return found;
}

int32_t KeyColumnPosition(const uint8_t* key_columns, uint8_t column) {
  // The terminator is tested before the match, so asking for column 0 gives -1 and not the end of
  // the list.
  for (int32_t i = 0; i < kMostKeyColumns && key_columns[i] != 0; ++i) {
    if (key_columns[i] == column) return i;
  }
  return -1;
}

bool LeadingPartsAreEqualities(const ExprEvaluator& evaluator, uint32_t record_handle, int32_t parts) {
  // With `parts` 0 nothing is tested and the answer is true: the column asked for leads the index.
  for (int32_t part = 0; part < parts; ++part) {
    const uint8_t* range = evaluator.At(record_handle + KeyRangeOffset(part), sizeof(KeyRange));
    if (range == nullptr) return false;
    const uint8_t code = range[offsetof(KeyRange, code)];
    if (code != kRangeEqual && code != kRangeNullSafeEqual) return false;
  }
  return true;
}

bool BoundaryServedBy(const ExprEvaluator& evaluator, uint32_t record_handle, const BoundaryAggregate& aggregate) {
  if (!aggregate.found) return false;
  int32_t index_id = 0;
  int32_t records = 0;
  for (uint32_t handle = record_handle; handle != 0; ++records) {
    const uint8_t* place = evaluator.At(handle, sizeof(IndexAccessRecord));
    if (place == nullptr || records >= kMostBoundaryRanges) return false;
    const auto record = LoadRecord<IndexAccessRecord>(place);
    if (record.index_id == 0 || (index_id != 0 && record.index_id != index_id)) return false;
    index_id = record.index_id;
    const bool backward = (record.scan_flags & kAccessScanBackward) != 0;
    // When both ends are wanted `largest` is false, so the records must describe a forward scan.
    if (backward != aggregate.largest) return false;
    // For an index on (a, b, c) and MIN(c) the position is 2, so parts 0 and 1 must exist and be
    // equalities. `part_count` may equal the position, because the aggregate's own column needs no
    // bound.
    const int32_t position = KeyColumnPosition(record.key_columns, aggregate.column);
    if (position < 0 || record.part_count < position || !LeadingPartsAreEqualities(evaluator, handle, position)) {
      return false;
    }
    handle = record.next;
  }
  // A handle of 0 skips the loop, and a block without an access record is refused here.
  return records > 0;
}

}  // namespace trelun
