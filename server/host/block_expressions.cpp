/*
 * Walks the expression records of query blocks to find the sub-queries they hold and to judge
 * whether a sub-query's answer may be reused. Records are reached through the evaluator by handle;
 * a zero handle generally means "absent" or ends a list, and links that lead nowhere or run too
 * deep or too long stop the walk. One collector covers the select list, join conditions, WHERE and
 * HAVING, noting block handles in the caller's vector and raising a flag for values that may
 * change between runs. Chains of blocks joined by set operations are then judged block by block,
 * with the reuse test also descending into nested sub-queries and derived tables.
 */
#include "server/host/block_expressions.h"

#include <algorithm>

#include "core/common/result_codes.h"
#include "core/parse/call_volatility.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/frozen_variable.h"
#include "server/sql/records/column_reference.h"

namespace trelun {
namespace {

// More entries in one list or chain than any parse makes: damaged records.
constexpr uint32_t kMostListEntries = 1u << 24;
// Bounds chains of plan steps as well as chains of blocks. The loops test n >= 4096, so 4096
// entries pass and one more fails; links that form a ring therefore end instead of looping
// forever.
constexpr uint32_t kMostChainBlocks = 4096;

// The walk over a block's expressions: every sub-query block met is noted
// once; `answers_anew` becomes true at a call or variable whose value a
// repeated run may not repeat.
class SubqueryCollector {
 public:
  // Both the evaluator and the vector belong to the caller and must outlive the collector. The
  // vector is added to, not cleared.
  SubqueryCollector(const ExprEvaluator& evaluator, std::vector<uint32_t>* blocks)
      : evaluator_(evaluator), blocks_(blocks) {}

  // Goes from false to true and is not reset, so a separate answer for a block needs a separate
  // collector.
  bool answers_anew = false;

  int32_t SelectList(uint32_t first_item) {
    for (uint32_t handle = first_item, n = 0; handle != 0; ++n) {
      const uint8_t* place = evaluator_.At(handle, sizeof(SelectItem));
      if (place == nullptr || n >= kMostListEntries) return kInvalidExpression;
      const auto item = LoadRecord<SelectItem>(place);
      if (int32_t code = Expression(item.expression, 0); code != kOk) return code;
      handle = item.next;
    }
    return kOk;
  }

  // The join conditions of the plan's steps, outer inputs first.
  int32_t PlanSteps(uint32_t first, uint32_t depth) {
    // The depth grows with each nested join. It stops recursion through damaged join records,
    // which the count below cannot see because that count restarts in each call.
    if (depth > kMaxExpressionDepth) return kInvalidExpression;
    for (uint32_t handle = first, n = 0; handle != 0; ++n) {
      const uint8_t* place = evaluator_.At(handle, sizeof(PlanTableRecord));
      if (place == nullptr || n >= kMostChainBlocks) return kInvalidExpression;
      // The form byte is looked at first because it decides which of the two record layouts is
      // loaded.
      if (place[offsetof(PlanTableRecord, form)] == kPlanStepJoin) {
        const auto join = LoadRecord<PlanJoinStep>(place);
        if (int32_t code = PlanSteps(join.outer_first, depth + 1); code != kOk) return code;
        if (int32_t code = PlanSteps(join.inner_first, depth + 1); code != kOk) return code;
        // A join ends its chain: its inputs hang on its own two chains, so no next link is
        // followed.
        return Condition(join.join_condition, depth + 1);
      }
      const auto step = LoadRecord<PlanTableRecord>(place);
      if (int32_t code = Condition(step.join_condition, depth + 1); code != kOk) return code;
      handle = step.next;
    }
    return kOk;
  }

  // A condition node has two sides, each of which may be another condition or a predicate; a side
  // of any other kind is passed over. For (a AND b) OR c the left side recurses as a node and the
  // right side goes to Predicate.
  int32_t Condition(uint32_t node, uint32_t depth) {
    if (node == 0) return kOk;
    CondNodeRecord record{};
    if (!LoadAt(node, depth, record)) return kInvalidExpression;
    for (const auto& [kind, handle] : {std::pair{record.left_kind, record.left}, std::pair{record.right_kind, record.right}}) {
      int32_t code = kOk;
      if (kind == kCondOperandNode) code = Condition(handle, depth + 1);
      if (kind == kCondOperandPredicate) code = Predicate(handle, depth + 1);
      if (code != kOk) return code;
    }
    return kOk;
  }

 private:
  // The record at `handle`; false where it leads nowhere or the walk is
  // deeper than any parse makes.
  template <typename Record>
  bool LoadAt(uint32_t handle, uint32_t depth, Record& out) const {
    const uint8_t* place = evaluator_.At(handle, sizeof(Record));
    if (place == nullptr || depth > kMaxExpressionDepth) return false;
    out = LoadRecord<Record>(place);
    return true;
  }

  int32_t Predicate(uint32_t handle, uint32_t depth) {
    if (handle == 0) return kOk;
    ConditionPredicate p{};
    if (!LoadAt(handle, depth, p)) return kInvalidExpression;
    if (int32_t code = Expression(p.left, depth + 1); code != kOk) return code;
    // For IN and NOT IN the right side is a list record, not an expression node, and must not be
    // loaded as one. For other operators a missing right or third part is zero, which Expression
    // accepts.
    if (p.code == kNodeOperatorIn || p.code == kNodeOperatorNotIn) return InList(p.right, depth + 1);
    if (int32_t code = Expression(p.right, depth + 1); code != kOk) return code;
    return Expression(p.third, depth + 1);
  }

  // The record's header is followed by block or expression handles of 4 bytes: one for a
  // sub-query, `count` of them for values. The value with k = 2 thus has its handle 8 bytes past
  // the header.
  int32_t InList(uint32_t record, uint32_t depth) {
    if (record == 0) return kOk;
    const uint8_t* place = evaluator_.At(record, sizeof(InListRecord) + sizeof(uint32_t));
    if (place == nullptr) return kInvalidExpression;
    const auto list = LoadRecord<InListRecord>(place);
    if (list.kind == kInListSubquery) return Note(LoadRecord<uint32_t>(place + sizeof(InListRecord)));
    if (list.kind != kInListValues) return kOk;
    // The cap comes before the loop and also keeps 4 * k small: at most about 2^26, far from
    // overflowing 32 bits.
    if (list.count > kMostListEntries) return kInvalidExpression;
    for (uint32_t k = 0; k < list.count; ++k) {
      const uint8_t* element = evaluator_.At(record + uint32_t{sizeof(InListRecord)} + 4 * k, sizeof(uint32_t));
      if (element == nullptr) return kInvalidExpression;
      if (int32_t code = Expression(LoadRecord<uint32_t>(element), depth + 1); code != kOk) return code;
    }
    return kOk;
  }

  int32_t Expression(uint32_t node, uint32_t depth) {
    if (node == 0) return kOk;
    ExprNodeRecord n{};
    if (!LoadAt(node, depth, n)) return kInvalidExpression;
    // For a call `op` is the function's code and `left` its argument list, so the right operand is
    // not looked at.
    if (n.left_kind == kOperandIsCall) return Arguments(n.op, n.left, depth + 1);
    if (int32_t code = Operand(n.left_kind, n.left, depth + 1); code != kOk) return code;
    if (n.right_kind == kNoRightOperand) return kOk;
    const bool in_list = n.op == kNodeOperatorIn || n.op == kNodeOperatorNotIn;
    // An IN list is tagged as a value here although it is a list record. Without this branch
    // Operand would read it as a plain operand and miss the sub-query or expressions inside.
    if (in_list && n.right_kind == kOperandIsValue) return InList(n.right, depth + 1);
    return Operand(n.right_kind, n.right, depth + 1);
  }

  int32_t Arguments(uint8_t code, uint32_t list, uint32_t depth) {
    const uint8_t* place = evaluator_.At(list, sizeof(FunctionArgList));
    if (place == nullptr) return kInvalidExpression;
    const auto head = LoadRecord<FunctionArgList>(place);
    // Raising the flag does not end the walk: the arguments may still hold sub-query blocks that
    // the caller wants noted.
    if (AnswersAnewEachCall(code, head.sub_code)) answers_anew = true;
    for (uint32_t k = 0; k < head.count; ++k) {
      // Two hops lead to an argument: the slot in the list holds a handle, and the entry at that
      // handle holds the kind and offset.
      const uint8_t* slot = evaluator_.At(list + uint32_t{sizeof(FunctionArgList)} + k * kFunctionArgSlotSize,
                                          kFunctionArgSlotSize);
      const uint8_t* entry = slot != nullptr ? evaluator_.At(LoadRecord<uint32_t>(slot), sizeof(FunctionArgEntry))
                                             : nullptr;
      if (entry == nullptr) return kInvalidExpression;
      const auto argument = LoadRecord<FunctionArgEntry>(entry);
      // An argument that is not a node is taken as a value, so a sub-query among the arguments is
      // noted when it sits inside a node.
      if (int32_t code = Operand(argument.kind == kArgIsNode ? kOperandIsNode : kOperandIsValue, argument.offset,
                                 depth + 1);
          code != kOk) {
        return code;
      }
    }
    return kOk;
  }

  int32_t Operand(uint8_t kind, uint32_t handle, uint32_t depth) {
    if (kind == kOperandIsNode) return Expression(handle, depth);
    if (kind == kOperandIsSubquery) return Note(handle);
    if (kind == kOperandIsValue) NoteValue(handle);
    return kOk;
  }

  // A variable may be assigned while the statement runs (a parameter's
  // value is the statement's; a frozen variable was read once).
  void NoteValue(uint32_t handle) {
    const uint8_t* place = evaluator_.At(handle, sizeof(OperandRecord));
    // Column references are sorted out before the record is loaded as an operand. They do not
    // raise the flag; outer columns are looked for separately, by BlockReadsOuterColumns.
    if (place == nullptr || IsColumnReference(place)) return;
    const auto head = LoadRecord<OperandRecord>(place);
    if (IsVariableOperand(head) && head.kind != static_cast<uint8_t>(OperandKind::kParameter)) answers_anew = true;
  }

  int32_t Note(uint32_t block) {
    // Here zero is an error, unlike elsewhere in the walk: an operand tagged as a sub-query has to
    // lead to a block.
    if (block == 0 || evaluator_.At(block, sizeof(QueryBlock)) == nullptr) return kInvalidExpression;
    // A block met twice keeps its first place, so the vector lists blocks in the order of the
    // walk. The search is linear.
    if (std::find(blocks_->begin(), blocks_->end(), block) == blocks_->end()) blocks_->push_back(block);
    return kOk;
  }

  const ExprEvaluator& evaluator_;
  std::vector<uint32_t>* blocks_;
};

bool BlockReadsOuterColumns(const ExprEvaluator& evaluator, const QueryBlock& block, uint8_t level) {
  if (block.reference_count > kMostListEntries) return false;
  for (uint32_t i = 0; i < block.reference_count; ++i) {
    const uint8_t* handle = evaluator.At(block.references + i * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t));
    const uint8_t* record = handle != nullptr ? evaluator.OperandAt(LoadRecord<uint32_t>(handle)) : nullptr;
    if (record == nullptr || !IsColumnReference(record)) continue;
    // Outer queries have the lower level: in a block of level 2, a column of level 1 comes from
    // outside and one of level 2 is the block's own.
    if (LoadRecord<ColumnReference>(record).query_level < level) return true;
  }
  return false;
}

// Stops at the first failure and returns its code; blocks noted before it stay in the caller's
// vector. A block without a plan, clauses or HAVING skips that part.
int32_t WalkBlock(const ExprEvaluator& evaluator, const QueryBlock& block, SubqueryCollector& collector) {
  if (int32_t code = collector.SelectList(block.first_select_item); code != kOk) return code;
  if (const uint32_t head = PlanHeadOf(block); head != 0) {
    const uint8_t* place = evaluator.At(head, sizeof(JoinPlanHead));
    if (place == nullptr) return kInvalidExpression;
    if (int32_t code = collector.PlanSteps(LoadRecord<JoinPlanHead>(place).first_step, 0); code != kOk) return code;
  }
  if (block.clauses == 0) return kOk;
  const uint8_t* place = evaluator.At(block.clauses, sizeof(BlockClauses));
  if (place == nullptr) return kInvalidExpression;
  const auto clauses = LoadRecord<BlockClauses>(place);
  if (int32_t code = collector.Condition(clauses.where, 0); code != kOk) return code;
  if (clauses.having == 0) return kOk;
  const uint8_t* having = evaluator.At(clauses.having, sizeof(HavingNode));
  if (having == nullptr) return kInvalidExpression;
  return collector.Condition(LoadRecord<HavingNode>(having).condition, 0);
}

// The blocks of the derived tables a block's plan reads whole first.
bool NoteDerivedBlocks(const ExprEvaluator& evaluator, uint32_t first_step, uint32_t depth,
                       std::vector<uint32_t>* blocks) {
  if (depth > kMaxExpressionDepth) return false;
  for (uint32_t handle = first_step, n = 0; handle != 0; ++n) {
    const uint8_t* place = evaluator.At(handle, sizeof(PlanTableRecord));
    if (place == nullptr || n >= kMostChainBlocks) return false;
    if (place[offsetof(PlanTableRecord, form)] == kPlanStepJoin) {
      const auto join = LoadRecord<PlanJoinStep>(place);
      // As in PlanSteps, a join ends the chain and both its inputs are searched.
      return NoteDerivedBlocks(evaluator, join.outer_first, depth + 1, blocks) &&
             NoteDerivedBlocks(evaluator, join.inner_first, depth + 1, blocks);
    }
    const auto step = LoadRecord<PlanTableRecord>(place);
    // For this access kind `access` is the handle of the derived table's block. It is added
    // without a search for duplicates, so a block listed twice is merely judged twice.
    if (step.access_kind == kAccessView && step.access != 0) blocks->push_back(step.access);
    handle = step.next;
  }
  return true;
}

// The blocks of the chain from `first`, each in turn; false for a link
// that leads nowhere.
template <typename Visit>
bool ForEachChainBlock(const ExprEvaluator& evaluator, uint32_t first, Visit&& visit) {
  // In A UNION B UNION C each link's right side gives the next block, and `visit` gets n = 0, 1,
  // 2. A visitor that returns false ends the walk, and the result is then false just as for a
  // damaged chain.
  for (uint32_t at = first, n = 0; at != 0; ++n) {
    const uint8_t* place = evaluator.At(at, sizeof(QueryBlock));
    if (place == nullptr || n >= kMostChainBlocks) return false;
    const auto block = LoadRecord<QueryBlock>(place);
    if (!visit(block, n)) return false;
    const uint8_t* link = block.set_link != 0 ? evaluator.At(block.set_link, sizeof(SetOperationLink)) : nullptr;
    if (block.set_link != 0 && link == nullptr) return false;
    at = link != nullptr ? LoadRecord<SetOperationLink>(link).right : 0;
  }
  return true;
}

// True when no block in the chain, nor any nested in it, was found to hold a call or variable that
// may answer anew. Failed walks and too deep nesting give false, which keeps the caller from
// relying on a repeated answer.
bool AnswersFollowOuterValues(const ExprEvaluator& evaluator, uint32_t first, uint32_t depth) {
  if (depth > kMaxExpressionDepth) return false;
  return ForEachChainBlock(evaluator, first, [&](const QueryBlock& block, uint32_t) {
    std::vector<uint32_t> inner;
    // The list and collector are new for each block, so the nested blocks judged below are this
    // block's own.
    SubqueryCollector collector(evaluator, &inner);
    if (WalkBlock(evaluator, block, collector) != kOk || collector.answers_anew) return false;
    if (const uint32_t head = PlanHeadOf(block); head != 0) {
      const uint8_t* place = evaluator.At(head, sizeof(JoinPlanHead));
      if (place == nullptr || !NoteDerivedBlocks(evaluator, LoadRecord<JoinPlanHead>(place).first_step, 0, &inner)) {
        return false;
      }
    }
    for (const uint32_t nested : inner) {
      // Each nested handle is taken as the start of a chain, so a sub-query that is itself a UNION
      // has all its parts judged.
      if (!AnswersFollowOuterValues(evaluator, nested, depth + 1)) return false;
    }
    return true;
  });
}

}  // namespace

// Returns the walk's code and drops the flag. Sub-queries inside expressions are gathered, but not
// the blocks of derived tables, which the reuse test adds for itself.
int32_t CollectSubqueryBlocks(const ExprEvaluator& evaluator, const QueryBlock& block, std::vector<uint32_t>* blocks) {
  SubqueryCollector collector(evaluator, blocks);
  return WalkBlock(evaluator, block, collector);
}

// The level of the first block serves for the whole chain. The walk's result is ignored because
// false may simply mean that an outer column was found and the search stopped.
bool ChainReadsOuterColumns(const ExprEvaluator& evaluator, uint32_t first) {
  uint8_t level = 0;
  bool reads = false;
  (void)ForEachChainBlock(evaluator, first, [&](const QueryBlock& block, uint32_t n) {
    if (n == 0) level = block.update_delete;  // the chain's query level once bound
    // Overwriting is harmless: the walk ends as soon as this is true, so a later block cannot turn
    // it back to false.
    reads = BlockReadsOuterColumns(evaluator, block, level);
    return !reads;
  });
  return reads;
}

bool ChainAnswersFollowOuterValues(const ExprEvaluator& evaluator, uint32_t first) {
  return AnswersFollowOuterValues(evaluator, first, 0);
}

}  // namespace trelun
