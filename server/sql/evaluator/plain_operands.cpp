/*
 * Recognises a comparison of two plain operands once, then decides by comparing bytes whether that
 * finding still holds. FindPlainOperands resolves both nodes to operand records, and KeepConstant
 * evaluates and copies at most one literal side. StillPlain, run before each use, checks the nodes
 * and the literal's record against those copies and hands out the kept value. When a check fails,
 * the caller is told there is no plain form, or no kept constant, rather than given a stale one.
 */
#include "server/sql/evaluator/plain_operands.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/records/column_reference.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// The operator's byte that marks an aggregate's slot in a grouped row.
constexpr uint32_t kAggregateSlotByte = 2;

bool TakesTwoPlainOperands(const ConditionPredicate& p) {
  const bool compares = IsComparisonOperator(p.code) || p.code == kOperatorLike || p.code == kOperatorNotLike;
  return compares && p.left != 0 && p.right != 0 && p.third == 0;
}

// The operand record of a node that is one plain value, else 0.
uint32_t PlainOperandOf(const ExprEvaluator& evaluator, uint32_t node, ExprNodeRecord& record) {
  const uint8_t* place = evaluator.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return 0;
  std::memcpy(&record, place, sizeof record);
  // Parentheses around a single value change nothing, so (a) is as plain as a.
  const bool bare = record.op == 0 || record.op == kOperatorParenthesis;
  if (!bare || record.left_kind != kOperandIsValue || record.reserved[kAggregateSlotByte] != 0) return 0;
  return record.left;
}

// The literal at `operand` kept in `found` when its record fits and its
// value owns nothing: a text must be the record's payload itself, so it can
// be found again wherever the record stands.
void KeepConstant(ExprEvaluator& evaluator, uint32_t operand, uint8_t side, PlainOperands& found) {
  const uint8_t* record = evaluator.OperandAt(operand);
  if (record == nullptr || IsColumnReference(record)) return;
  const auto head = LoadRecord<OperandRecord>(record);
  // A negative length is refused here because the next line widens it to unsigned, where it would
  // become a huge size.
  if (head.kind != static_cast<uint8_t>(OperandKind::kLiteral) || head.length < 0) return;
  const uint64_t size = sizeof(OperandRecord) + static_cast<uint64_t>(head.length);
  // The record's head counts against the 64 bytes too, so the longest text kept is shorter than
  // that.
  if (size > PlainOperands::kMaxConstantRecord) return;
  ValueCell value{};
  if (evaluator.EvaluateOperand(0, kOperandIsValue, operand, value) != kOk) return;
  const uint8_t* payload = record + sizeof(OperandRecord);
  const bool is_payload = ValueCell::HoldsBuffer(value.type) && !value.OwnsBuffer() &&
                          value.Text() == reinterpret_cast<const char*>(payload);
  // A text held anywhere but in the record could not be found again for a later row, so it is
  // released and the side stays without a constant.
  if (ValueCell::HoldsBuffer(value.type) && !is_payload) {
    value.ReleaseBuffer();
    return;
  }
  found.constant = value;
  found.constant_is_payload = is_payload;
  found.constant_side = side;
  found.constant_size = static_cast<uint32_t>(size);
  std::memcpy(found.constant_record, record, size);
}

}  // namespace

PlainOperands FindPlainOperands(ExprEvaluator& evaluator, const ConditionPredicate& p) {
  PlainOperands found;
  if (!TakesTwoPlainOperands(p)) return found;
  found.operands[0] = PlainOperandOf(evaluator, p.left, found.nodes[0]);
  found.operands[1] = PlainOperandOf(evaluator, p.right, found.nodes[1]);
  if (found.operands[0] == 0 || found.operands[1] == 0) return found;
  found.plain = true;
  KeepConstant(evaluator, found.operands[0], 1, found);
  // For a = 5 the left side is a column and keeps nothing, so the right literal is kept as side 2.
  // For two literals the left one wins.
  if (found.constant_side == 0) KeepConstant(evaluator, found.operands[1], 2, found);
  return found;
}

// Does not look at found.plain, so the caller checks that first. The constant is written only when
// the answer is true and a side was kept.
bool StillPlain(const ExprEvaluator& evaluator, const ConditionPredicate& p, const PlainOperands& found,
                ValueCell& constant) {
  const uint32_t nodes[2] = {p.left, p.right};
  for (int k = 0; k < 2; ++k) {
    const uint8_t* place = evaluator.At(nodes[k], sizeof(ExprNodeRecord));
    if (place == nullptr || std::memcmp(place, &found.nodes[k], sizeof(ExprNodeRecord)) != 0) return false;
  }
  if (found.constant_side == 0) return true;
  // Sides are numbered from 1, so side 2 is operands[1].
  const uint8_t* record = evaluator.OperandAt(found.operands[found.constant_side - 1]);
  if (record == nullptr || std::memcmp(record, found.constant_record, found.constant_size) != 0) return false;
  constant = found.constant;
  // The kept cell still points at the payload's earlier place. Equal bytes do not mean an equal
  // address, so the text is pointed at the record just compared.
  if (found.constant_is_payload) constant.StoreText(reinterpret_cast<const char*>(record + sizeof(OperandRecord)));
  return true;
}

}  // namespace trelun
