/*
 * Computes the value of one expression tree for the current row by walking its records in the
 * arena or in a stored byte range. EvaluateExpression tries a compiled program first and falls
 * back to EvaluateTree, which dispatches on the node's operator and comes back through Side and
 * SideList for the operands. Values that may be rows travel as a ValueList, others as a single
 * cell. Results that cannot be known yet are not errors: they come back with kOk as marker cells,
 * and callers must pass these on instead of reading them as false. Evaluation shares current_row,
 * the argument cells, the pool and the depth counter, so code that changes one for a nested call
 * has to put it back.
 */
#include "server/sql/evaluator/expr_evaluator.h"

#include <cstdlib>
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/parse/function_codes.h"
#include "core/session/constant_folding.h"
#include "core/session/service_bson.h"
#include "core/session/temp_result_holder.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/operators/value_into.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/evaluator/group_concat_pieces.h"
#include "server/sql/evaluator/in_list_set.h"
#include "server/sql/evaluator/json_aggregate_steps.h"
#include "server/sql/evaluator/operand_width.h"
#include "server/sql/evaluator/row_shape.h"
#include "server/sql/evaluator/subquery_rows.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/evaluator/variance_steps.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/json_call.h"
#include "server/sql/functions/named_lock_functions.h"
#include "server/sql/functions/rand_function.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// Calls with at most this many arguments can keep their values in an array on the stack; longer
// lists need room from elsewhere.
constexpr uint8_t kLocalArguments = 8;
// MySQL's number of the warning a cut GROUP_CONCAT text raises.
constexpr uint16_t kGroupConcatCutNumber = 1260;

// The slot is 1-based and 0 means the node has none, so readers subtract one: slot 3 is cells[2]
// of the grouped row.
uint8_t AggregateSlot(const ExprNodeRecord& node) { return node.reserved[2]; }

}  // namespace

// Tells from the records alone, without evaluating anything, whether an operand is a row. It looks
// through parentheses and operator-less wrapper nodes along their left operand, so ((1, 2)) counts
// as a row while (1) does not. A call never counts.
bool evaluator_detail::IsRowConstructor(const ExprEvaluator& e, uint8_t kind, uint32_t offset) {
  if (kind != kOperandIsNode) return false;
  const uint8_t* place = e.At(offset, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto node = LoadRecord<ExprNodeRecord>(place);
  if (node.left_kind == kOperandIsCall) return false;
  if (node.op == kOperatorRow) return true;
  return (node.op == 0 || node.op == kOperatorParenthesis) && IsRowConstructor(e, node.left_kind, node.left);
}

ExprEvaluator::~ExprEvaluator() { ReleaseOwned(); }

// Each freed member is also reset to its empty state, so the evaluator can go on being used
// afterwards and the destructor can run this again without freeing anything twice.
void ExprEvaluator::ReleaseOwned() {
  delete in_set;
  in_set = nullptr;
  std::free(like.source);
  std::free(like.compiled);
  like = LikeCache{};
  regexp.Forget();
  std::free(random.sites);
  std::free(random.states);
  random = RandomSites{};
  programs.Forget();
  predicate_facts.Forget();
}

// Stored bytes take precedence over the arena when both are set. Callers must test for null, which
// is the answer for offset 0, for 0xFFFFFFFF and for a handle that does not resolve.
uint8_t* ExprEvaluator::At(uint32_t offset, uint32_t size) const {
  if (stored.data != nullptr) return stored.At(offset, size);
  if (arena == nullptr || offset == 0 || offset == 0xFFFFFFFFu) return nullptr;
  if (IsTempHandle(offset)) {
    uint8_t* pointer = nullptr;
    return arena->ConvertAddrID2Addr(offset, pointer) == kOk ? pointer : nullptr;
  }
  // The sum is taken in 64 bits because in 32 bits it could wrap: offset 0xFFFFFFF0 plus a size of
  // 32 would become 16 and pass the check.
  if (uint64_t{offset} + arena->BaseOffset() + size > arena->Capacity()) return nullptr;
  return arena->ConvertOffset2Addr(offset);
}

// Works in two steps, since the payload length is only known once the fixed head has been read:
// first the head is resolved, then head and payload together are checked against the end.
uint8_t* ExprEvaluator::OperandAt(uint32_t offset) const {
  uint8_t* place = At(offset, sizeof(OperandRecord));
  if (place == nullptr) return nullptr;
  const auto head = LoadRecord<OperandRecord>(place);
  // Has to come before the cast below, which would turn a length of -1 into 4294967295.
  if (head.length < 0) return nullptr;
  const uint64_t size = uint64_t{sizeof(OperandRecord)} + static_cast<uint32_t>(head.length);
  // A record of the main buffer is checked against its end without
  // resolving the offset a second time.
  if (stored.data == nullptr && !IsTempHandle(offset)) {
    return uint64_t{offset} + arena->BaseOffset() + size <= arena->Capacity() ? place : nullptr;
  }
  // At takes a 32-bit size, so a total that does not fit is refused before it can be cut down by
  // the cast.
  return size <= UINT32_MAX && At(offset, static_cast<uint32_t>(size)) != nullptr ? place : nullptr;
}

int32_t ExprEvaluator::EvaluateExpression(uint32_t node, ValueCell& out) {
  int32_t code = kOk;
  // Run returns true when it has handled the node, with the outcome in code, which may be a
  // failure. Only false leads to the walk of the records.
  if (programs.Run(*this, node, out, code)) return code;
  return EvaluateTree(node, out);
}

// The order of the cases matters: calls, IN, EXISTS, quantified comparisons and row comparisons
// each need their operands treated in their own way, and only what is left reaches the plain
// evaluation of one cell per side.
int32_t ExprEvaluator::EvaluateTree(uint32_t node, ValueCell& out) {
  DepthGuard guard(depth);
  if (guard.TooDeep()) return kInvalidExpression;
  const uint8_t* place = At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind != kOperandIsCall && n.op == 0) {
    // Goes back through EvaluateExpression, not EvaluateTree, so that the inner tree can still use
    // a compiled program of its own.
    if (n.left_kind == kOperandIsNode) return EvaluateExpression(n.left, out);
    return EvaluateOperand(0, n.left_kind, n.left, out);
  }
  if (n.left_kind == kOperandIsCall) {
    // An aggregate has no value while constants are folded, so it answers with the deferred marker
    // and its arguments are not evaluated.
    if (folding && n.op >= function_code::kFirstAggregate && n.op <= function_code::kLastAggregate) {
      ReplaceValue(out, MarkerCell(ValueType::NoRow));
      return kOk;
    }
    // This case and the next must precede the general argument evaluation: VALUES() reads its
    // argument from another row, and a choosing function evaluates only the arguments it comes to.
    if (n.op == function_code::kInsertedValue) return EvaluateInsertedValue(n.left, out);
    if (IsChoosingFunction(n.op)) return EvaluateChoice(n.op, n.left, out);
    const ArgumentCellsScope cells_scope(argument_cells);
    ValueCell local[kLocalArguments] = {};
    FunctionArgList head{};
    ValueCell* values = nullptr;
    int32_t code = EvaluateArguments(n.left, local, kLocalArguments, head, values);
    if (code == kOk) code = EvaluateFunction(n.op, head, values, out, n.left);
    // Runs after a failure too, because EvaluateArguments may stop at a later argument when
    // earlier ones already have values.
    ReleaseArguments(values, head.count, out);
    return code;
  }
  // The right side is an IN-list record and not an ordinary operand, so only the left side is
  // evaluated here. It is read as a list because it may be a row, as in (a, b) IN (...).
  if (n.op == kOperatorIn || n.op == kOperatorNotIn) {
    TempCell one(out);
    ValueList left;
    const int32_t code = SideList(n.left_kind, n.left, n.op, one.cell, left);
    if (code != kOk) return code;
    return EvaluateInList(left, n.right, n.op, out);
  }
  if (n.op == kOperatorExists) {
    // EXISTS as a value: whether the sub-query has a row.
    uint32_t block = SubqueryBlockOf(*this, n.right_kind, n.right);
    if (block == 0) block = SubqueryBlockOf(*this, n.left_kind, n.left);
    if (block == 0) return kInvalidExpression;
    // Tested before SubqueryResult, which would run the sub-query.
    if (defer_subqueries) {
      ReplaceValue(out, MarkerCell(ValueType::NoRow));
      return kOk;
    }
    SubqueryRows* rows = nullptr;
    if (int32_t code = SubqueryResult(block, rows); code != kOk) return code;
    // A pending result passes its marker on, since its row count does not decide anything yet.
    // Otherwise the answer is 1 or 0 and never NULL: three rows give 1, no rows give 0.
    ReplaceValue(out, rows->Pending() != ValueType::None ? MarkerCell(rows->Pending())
                                                         : IntCell(rows->Count() != 0 ? 1 : 0));
    return kOk;
  }
  if (IsComparisonOperator(n.op)) {
    // x op ALL|ANY (SELECT ...): compared with the sub-query's rows.
    const uint32_t block = SubqueryBlockOf(*this, n.right_kind, n.right);
    // A comparison with a sub-query that has neither ALL nor ANY falls through to the row or
    // scalar comparison below.
    const uint8_t quantifier = block != 0 ? SubqueryQuantifier(*this, block) : 0;
    if (quantifier == kSubqueryAll || quantifier == kSubqueryAny) {
      TempCell left(out);
      if (int32_t code = Side(n.left_kind, n.left, n.op, left.cell); code != kOk) return code;
      uint8_t answer = kAnswerFalse;
      if (int32_t code = QuantifiedAnswer(n.op, left.cell, block, answer); code != kOk) return code;
      ReplaceValue(out, answer == kAnswerLater        ? MarkerCell(ValueType::NoRow)
                        : answer == kAnswerOuterValue ? MarkerCell(ValueType::ForeignRow)
                                                      : TruthCell(answer));
      return kOk;
    }
  }
  if (IsComparisonOperator(n.op) &&
      (IsRowConstructor(*this, n.left_kind, n.left) || IsRowConstructor(*this, n.right_kind, n.right))) {
    return CompareRows(n, out);
  }
  TempCell left(out);
  TempCell right(out);
  // The left side of an assignment is its target and not an input, so it is not read and left.cell
  // stays empty.
  if (n.op != kOperatorAssign) {
    const int32_t code = Side(n.left_kind, n.left, n.op, left.cell);
    if (code != kOk) return code;
    // When the left value settles the result, the right side is not evaluated at all, including
    // any sub-query or assignment inside it.
    if (int32_t truth = 0; LeftDecides(n.op, left.cell, truth)) {
      ReplaceValue(out, IntCell(truth));
      return kOk;
    }
  }
  int32_t code = Side(n.right_kind, n.right, n.op, right.cell);
  if (code != kOk) return code;
  code = ApplyOperator(n.op, left.cell, right.cell, out);
  if (code != kOk || n.op != kOperatorAssign) return code;
  // Only a plain operand record can be assigned to. The right side has already been evaluated by
  // now, so its own effects stand even when the target is refused.
  if (n.left_kind != kOperandIsValue) return kInvalidExpression;
  const uint8_t* variable = OperandAt(n.left);
  if (variable == nullptr || services == nullptr) return variable == nullptr ? kInvalidExpression : kNullArgument;
  // The value in out serves twice: it is stored in the variable and it is also the value of the
  // assignment expression.
  return services->SetVariableValue(LoadRecord<OperandRecord>(variable), variable + sizeof(OperandRecord), out);
}

int32_t ExprEvaluator::EvaluateInsertedValue(uint32_t arguments, ValueCell& out) {
  if (inserted_row == nullptr) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  // The argument's column reads from the new row; the row read before is
  // read again after.
  const RowSlot* row = current_row;
  // From here to the restore below there must be no early return, or later columns of the
  // statement would be read from the inserted row.
  current_row = inserted_row;
  const ArgumentCellsScope cells_scope(argument_cells);
  ValueCell local[kLocalArguments] = {};
  FunctionArgList head{};
  ValueCell* values = nullptr;
  int32_t code = EvaluateArguments(arguments, local, kLocalArguments, head, values);
  current_row = row;
  if (code == kOk && head.count != 1) code = kInvalidExpression;
  // The value is put into out before the arguments are released, as values[0] does not outlast
  // that call.
  if (code == kOk) ReplaceValue(out, values[0]);
  ReleaseArguments(values, head.count, out);
  return code;
}

int32_t ExprEvaluator::Side(uint8_t kind, uint32_t offset, uint8_t op, ValueCell& out) {
  if (kind == kOperandIsNode) return EvaluateExpression(offset, out);
  return EvaluateOperand(op, kind, offset, out);
}

int32_t ExprEvaluator::SideList(uint8_t kind, uint32_t offset, uint8_t op, ValueCell& one, ValueList& list) {
  // The list starts as one cell pointing at the caller's cell, so the branches that produce a
  // single value only have to fill that cell.
  list = ValueList{1, &one};
  if (kind == kOperandIsNode) return EvaluateValueList(offset, one, list);
  if (kind == kOperandIsStoredList) return ReadStoredList(offset, one, list);
  if (kind == kOperandIsSubquery) return SubqueryRow(offset, one, list);
  return EvaluateOperand(op, kind, offset, one);
}

// A comparison with a row constructor on either side compares the rows,
// as the condition checker does, so the two never disagree.
int32_t ExprEvaluator::CompareRows(const ExprNodeRecord& n, ValueCell& out) {
  // The widths are first compared from the records, so a mismatch that shows in the statement's
  // text is refused before either side is evaluated or a sub-query runs.
  if (uint32_t width = 0; CompareRowShapes(*this, n.left_kind, n.left, n.right_kind, n.right, width) != kOk) {
    return OperandWidthRefusal(context, kFieldNumberError, width);
  }
  TempCell left_one(out);
  TempCell right_one(out);
  ValueList left;
  ValueList right;
  int32_t code = SideList(n.left_kind, n.left, n.op, left_one.cell, left);
  if (code == kOk) code = SideList(n.right_kind, n.right, n.op, right_one.cell, right);
  if (code != kOk) return code;
  // A side not computable yet (a deferred sub-query stands as one marker)
  // answers later, whatever the widths.
  const ValueType marker = ListMarker(left, right);
  if (marker != ValueType::None) {
    ReplaceValue(out, MarkerCell(marker));
    return kOk;
  }
  // Checks the widths again on the evaluated lists, because CompareRowTruth walks both sides with
  // left.count and would read past a shorter right side.
  if (left.count != right.count) return OperandWidthRefusal(context, kFieldNumberError, left.count);
  ReplaceValue(out, TruthCell(CompareRowTruth(n.op, left.cells, right.cells, left.count, TextOrder::kCollation)));
  return kOk;
}

int32_t ExprEvaluator::EvaluateOperand(uint8_t op, uint8_t kind, uint32_t operand, ValueCell& out) {
  (void)op;  // the enclosing operator of a sub-query
  switch (kind) {
    case kOperandIsValue:
    case kOperandIsJsonDocument: {
      const uint8_t* record = OperandAt(operand);
      if (record == nullptr) return kInvalidExpression;
      // Column references share the operand kind of literals and variables, so they are told apart
      // by the record itself, before it is read as a constant.
      if (IsColumnReference(record)) return GetRecordFieldValue(record, out);
      const auto head = LoadRecord<OperandRecord>(record);
      if (IsFrozenVariable(head)) return ReadFrozenVariable(record, out);
      const uint8_t* payload = record + sizeof(OperandRecord);
      const int32_t code = services == nullptr ? LiteralToCell(head, payload, out)
                                               : services->GetConstantValue(head, payload, folding, *pool, out);
      // The mark is set after the conversion, which fills out, and it lets later steps tell an
      // already compiled pattern from ordinary text.
      if (code == kOk && IsCompiledPatternLiteral(head, payload)) out.reserved3 = kCompiledPatternMark;
      return code;
    }
    case kOperandIsNode:
      return EvaluateExpression(operand, out);
    // A missing operand becomes an empty cell, so an operator with one operand can take the same
    // path through ApplyOperator as one with two.
    case kNoRightOperand:
      ReplaceValue(out, ValueCell{});
      return kOk;
    case kOperandIsSubquery:
      return EvaluateSubquery(operand, out);
    case kOperandIsStoredList: {
      ValueList list;
      const int32_t code = ReadStoredList(operand, out, list);
      // A list of one cell is already in out; from a longer one, a single-value context takes the
      // first member.
      if (code == kOk && list.count > 1) ReplaceValue(out, list.cells[0]);
      return code;
    }
    default:
      return kOk;
  }
}

namespace {
// Counted per thread, so no locking is needed. Nothing here resets it, so the reads of one piece
// of work are the difference between two readings.
thread_local uint64_t frozen_value_reads = 0;
}  // namespace

uint64_t FrozenValueReads() { return frozen_value_reads; }

int32_t ExprEvaluator::ReadFrozenVariable(const uint8_t* record, ValueCell& out) {
  ++frozen_value_reads;
  ValueList list;
  const int32_t code = ReadStoredList(LoadRecord<FrozenVariable>(record).stored, out, list);
  if (code == kOk && list.count > 1) ReplaceValue(out, list.cells[0]);
  return code;
}

// Evaluates a node that may stand for a row. Nested rows come out flat: ((1, 2), 3) joins a left
// list of two cells and a right list of one into three cells.
int32_t ExprEvaluator::EvaluateValueList(uint32_t node, ValueCell& one, ValueList& list) {
  DepthGuard guard(depth);
  if (guard.TooDeep()) return kInvalidExpression;
  list = ValueList{1, &one};
  const uint8_t* place = At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kInvalidExpression;
  const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
  const uint8_t slot = AggregateSlot(n);
  if (slot != 0) {
    if (current_row == nullptr || current_row->kind != RowKind::kGroupedCells) return kOk;
    const auto* cells = static_cast<const ValueCell*>(current_row->data);
    // The accumulator is finished on a copy, which leaves the group's own cell as it was for other
    // references to the same slot. The average mark and row count are set on the copy as well,
    // before FinishAccumulator runs.
    CopyValue(one, *pool, cells[slot - 1]);
    one.average_mark = cells[slot - 1].average_mark;
    one.row_count = cells[slot - 1].row_count;
    return FinishAccumulator(one, *pool);
  }
  const bool plain = n.left_kind != kOperandIsCall;
  if (plain && (n.op == 0 || n.op == kOperatorParenthesis)) return SideList(n.left_kind, n.left, 0, one, list);
  // Whatever is not a row constructor yields one value, so the list keeps the single cell set at
  // the top.
  if (!plain || n.op != kOperatorRow) return EvaluateExpression(node, one);
  ValueCell left_one{};
  ValueCell right_one{};
  ValueList left;
  ValueList right;
  int32_t code = SideList(n.left_kind, n.left, n.op, left_one, left);
  if (code == kOk) code = SideList(n.right_kind, n.right, n.op, right_one, right);
  if (code != kOk) return code;
  const uint32_t count = uint32_t{left.count} + right.count;
  // ValueList counts in eight bits: 200 members joined with 56 make 256, which would be stored as
  // 0. The sum above is therefore taken in 32 bits and refused past 255.
  if (count > 255) return kFieldNumberError;
  auto* cells = static_cast<ValueCell*>(pool->Alloc(static_cast<uint32_t>(sizeof(ValueCell) * count)));
  if (cells == nullptr) return kOutOfMemory;
  // The cells must be copied out, as left.cells and right.cells may point at left_one and
  // right_one, which end with this call.
  std::memcpy(cells, left.cells, sizeof(ValueCell) * left.count);
  std::memcpy(cells + left.count, right.cells, sizeof(ValueCell) * right.count);
  // A member whose text lives in a buffer of its own (a MIN or MAX kept
  // outside a group) moves into the pool, which the list's cells live in:
  // nothing frees the list's cells one by one.
  for (uint32_t k = 0; k < count; ++k) {
    if (!cells[k].OwnsBuffer()) continue;
    // The order matters: the cell is emptied before the copy so that it no longer refers to the
    // old buffer, and that buffer is released only after its text has been copied.
    ValueCell owned = cells[k];
    cells[k] = ValueCell{};
    CopyValue(cells[k], *pool, owned);
    owned.ReleaseBuffer();
  }
  list = ValueList{static_cast<uint8_t>(count), cells};
  return kOk;
}

// Evaluates from left to right and stops at the first failure. The caller still has to release the
// arguments then.
int32_t ExprEvaluator::EvaluateArguments(uint32_t arg_list, ValueCell* local, uint8_t local_room,
                                         FunctionArgList& head, ValueCell*& values) {
  const uint8_t* offsets = nullptr;
  if (int32_t code = PrepareArguments(arg_list, local, local_room, head, offsets, values); code != kOk) return code;
  for (uint8_t k = 0; k < head.count; ++k) {
    if (int32_t code = EvaluateArgument(offsets, k, values[k]); code != kOk) return code;
  }
  return kOk;
}

int32_t ExprEvaluator::EvaluateFunction(uint8_t code, const FunctionArgList& head, ValueCell* values,
                                        ValueCell& out, uint32_t arg_list) {
  if (code == kFunctionBetween) {
    // The count is checked before the three values are indexed.
    if (head.count != 3) return kInvalidExpression;
    return EvaluateBetween(values[0], values[1], values[2], out);
  }
  if (code >= function_code::kFirstAggregate && code <= function_code::kLastAggregate) {
    return StepAggregate(*this, code, head, values, out);
  }
  if (code == function_code::kRegexp) return MatchRegexp(head, values, out);
  if (code >= function_code::kFirstJson && code <= function_code::kLastJson) {
    const bool message = context != nullptr && context->message_text != nullptr;
    return CallJsonFunction(*pool, code, head, values, out, message ? context->message_text : nullptr,
                            message ? context->message_size : 0);
  }
  if (IsGraphFunction(code)) return kUnderDevelopment;  // graph objects are not built yet
  if (IsRefusedFunction(code)) return kInvalidOperator;
  // Only RAND with a seed argument gets a state, found by the offset of its argument list. Two
  // calls of RAND(5) in one statement with separate lists therefore run separate sequences.
  RandomState* random = code == function_code::kRand && head.count == 1 ? RandomStateAt(arg_list) : nullptr;
  const int32_t result = services != nullptr ? services->CallFunction(*pool, code, head, values, out, random)
                                             : CallFunction(*pool, nullptr, code, head, values, out, random);
  // Only the message text is added here; the result code is returned unchanged. The first argument
  // is the lock name, hence the test of the count.
  if ((result == kUserLockWrongName || result == kUserLockOverlongName) && context != nullptr && head.count > 0) {
    DescribeLockNameRefusal(values[0], *pool, context->message_text, context->message_size);
  }
  return result;
}

int32_t ExprEvaluator::EvaluateInList(const ValueList& left, uint32_t record, uint8_t op, ValueCell& out) {
  // ListMarker takes two lists; the left one is given twice because the IN list's own values are
  // not evaluated at this point.
  ValueType marker = ListMarker(left, left);
  if (marker == ValueType::None && defer_subqueries && InListSubqueryBlock(*this, record) != 0) {
    marker = ValueType::NoRow;
  }
  if (marker != ValueType::None) {
    ReplaceValue(out, MarkerCell(marker));
    return kOk;
  }
  uint8_t answer = kAnswerFalse;
  const int32_t code = InListMembership(*this, record, left, answer);
  if (code != kOk) return code;
  // Membership is worked out the same way for IN and NOT IN; the operator comes in only here, when
  // the answer is turned into a value.
  ReplaceValue(out, InListResult(answer, op));
  return kOk;
}

// The steps run one after another on the same cell without a test of its aggregate kind, so each
// must leave a cell that is not its own alone. A new kind of accumulator needs its step added
// here.
int32_t ExprEvaluator::FinishAccumulator(ValueCell& cell, CTrelunBufferPool& into) {
  FinishAverage(cell, into);
  FinishVariance(cell);
  if (const int32_t code = FinishJsonAggregate(cell, into); code != kOk) return code;
  uint64_t cut_row = 0;
  const int32_t code = FinishGroupConcat(cell, into, GroupConcatLimit(), cut_row);
  // The statement warns once, at its first cut text.
  if (cut_row != 0 && context != nullptr && context->note_code == 0) {
    // This doubles as the statement's latch: once note_code is nonzero, whichever note set it,
    // later cuts raise no warning.
    context->note_code = kGroupConcatCut;
    RaiseCondition(ConditionLevel::kWarning, kGroupConcatCutNumber, "Row %llu was cut by GROUP_CONCAT()",
                   static_cast<unsigned long long>(cut_row));
  }
  // A cut text is not a failure: the shortened value stays in the cell and code reports only
  // whether the joining worked.
  return code;
}

uint64_t ExprEvaluator::GroupConcatLimit() const {
  return context != nullptr ? context->group_concat_max_len : kDefaultGroupConcatLength;
}

// Unlike IsConstantNode, this answers false for node 0: a missing node is constant but is not a
// frozen value.
bool IsLoneFrozenValue(const ExprEvaluator& evaluator, uint32_t node) {
  const uint8_t* place = node != 0 ? evaluator.At(node, sizeof(ExprNodeRecord)) : nullptr;
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.op != 0 || n.left_kind != kOperandIsValue || n.right_kind != kNoRightOperand) return false;
  const uint8_t* record = evaluator.OperandAt(n.left);
  return record != nullptr &&
         record[offsetof(OperandRecord, kind)] == static_cast<uint8_t>(OperandKind::kFrozenVariable);
}

namespace {

bool IsConstantOperand(const ExprEvaluator& evaluator, uint8_t kind, uint32_t offset) {
  // A value the binder folded (-5, 5 + 0, ABS(-5)) is as constant as a
  // literal.
  if (kind == kNoRightOperand || kind == kOperandIsStoredList) return true;
  // Nested nodes and sub-queries are not constant here. IsConstantRowNode descends into nested
  // nodes itself before asking.
  if (kind != kOperandIsValue) return false;
  const uint8_t* record = evaluator.OperandAt(offset);
  if (record == nullptr) return false;
  const uint8_t operand_kind = record[offsetof(OperandRecord, kind)];
  return operand_kind == static_cast<uint8_t>(OperandKind::kLiteral) ||
         operand_kind == static_cast<uint8_t>(OperandKind::kFrozenVariable);
}

}  // namespace

bool IsConstantNode(const ExprEvaluator& evaluator, uint32_t node) {
  if (node == 0) return true;
  const uint8_t* place = evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  // Any operator or call makes the node not constant, even over literals: 5 + 0 counts only after
  // it has been folded into a stored value.
  if (n.left_kind == kOperandIsCall || n.op != 0) return false;
  return IsConstantOperand(evaluator, n.left_kind, n.left) && IsConstantOperand(evaluator, n.right_kind, n.right);
}

bool IsConstantRowNode(const ExprEvaluator& evaluator, uint32_t node, uint32_t depth) {
  if (IsConstantNode(evaluator, node)) return true;
  // Past the depth limit the answer is false, which merely treats a very deep row as not constant.
  if (depth > evaluator_detail::DepthGuard::kMaxDepth) return false;
  const uint8_t* place = evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return false;
  const auto n = LoadRecord<ExprNodeRecord>(place);
  if (n.left_kind == kOperandIsCall) return false;
  if (n.op != evaluator_detail::kOperatorRow && n.op != evaluator_detail::kOperatorParenthesis) return false;
  // For ((1, 2), 3) the left member is a node and recurses one level deeper, while 3 is tested as
  // an operand. A parenthesis has no right operand, and that counts as constant, so its inside
  // alone decides.
  const auto member = [&](uint8_t kind, uint32_t offset) {
    return kind == kOperandIsNode ? IsConstantRowNode(evaluator, offset, depth + 1)
                                  : IsConstantOperand(evaluator, kind, offset);
  };
  return member(n.left_kind, n.left) && member(n.right_kind, n.right);
}

}  // namespace trelun
