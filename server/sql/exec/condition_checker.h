#pragma once
// The condition checker: whether the current row, or the current
// combination of joined rows, satisfies a condition tree (WHERE, ON,
// HAVING and the conditions the planner attaches to each join step).
//
// Answers: 0 false, 1 true, 2 unknown (SQL NULL logic), 3 depends on a
// value of an outer query, 4 not decidable yet because the condition
// refers to a table the join has not reached. Owners treat 4 as 1; the
// rest of the condition is checked at a later step.
//
// Each predicate's answer is cached in the predicate record, so that the
// later steps of a join reuse it; mode 2 asks for every predicate to be
// evaluated again.
#include <cstdint>

#include "core/maps/map_temporary_data_id.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/record_source.h"
#include "server/sql/evaluator/row_slot.h"

namespace trelun {

// Bytes of a predicate record that execution writes: the step of the join
// order at which all of its tables are present (0 always decidable), and
// the predicate's last answer.
inline constexpr size_t kPredicateJoinPosition = offsetof(ConditionPredicate, join_position);
inline constexpr size_t kPredicateCachedAnswer = offsetof(ConditionPredicate, last_answer);
static_assert(kPredicateJoinPosition == 8 && kPredicateCachedAnswer == 9);

inline constexpr uint8_t kCheckReevaluate = 2;

struct ConditionChecker {
  ExprEvaluator evaluator;
  uint8_t mode = 0;
  // The condition CheckRecord applies, and the table's storage it reads
  // rows from (user tables only; the owner sets it).
  uint32_t condition = 0;
  IRecordSource* storage = nullptr;
  // The row in hand came from index ranges that decide the predicates
  // marked kPredicateKeyBounded: they count as true without a look (the
  // driver sets it for each row and clears it after).
  bool key_bounded = false;

  // Points the embedded evaluator at the statement; `condition` is the
  // root CheckRecord applies.
  void Init(ExecutionServices* services, CExecuteContext* context, CServiceBson* arena, const ObjectInfo* table,
            const uint8_t* table_map, uint32_t condition = 0);

  [[nodiscard]] int32_t CheckCondition(const PlanStepView* step, const RowSlot* row, uint32_t node,
                                       uint8_t& answer);
  // The condition on a combination of joined rows, read through the
  // evaluator's row slots, at step `position` (1-based) of a join of
  // `steps` whose order the predicates' join positions follow: a predicate
  // of an earlier step gives the answer it cached there (all of its rows
  // are still the same), one of a later step is not decidable yet; the
  // step's own, those without a position, and at the last step any later
  // one are evaluated. Mode 2 evaluates the earlier ones again.
  [[nodiscard]] int32_t CheckJoinedCondition(uint32_t node, uint8_t position, uint8_t steps, uint8_t& answer);
  [[nodiscard]] int32_t CheckPredicate(const PlanStepView* step, const RowSlot* row, uint32_t predicate,
                                       uint8_t& answer);
  // Before the rows of a step are read: the part of the condition the step
  // can decide already. Predicates without a join position (or all, without
  // a step) count as true; the step's own are evaluated only with
  // `evaluate` set (else 4), with sub-queries deferred; later ones give kNullArgument,
  // earlier ones their cached answer. 3: the answer needs a value of an
  // outer query.
  [[nodiscard]] int32_t PreCheckCondition(const PlanStepView* step, uint32_t node, bool evaluate, uint8_t& answer);
  // The row of a data id, read from the storage (the version the
  // statement sees), against `condition`: 0 when no version is visible;
  // "not decidable yet" counts as true. When the row has moved, `id`
  // becomes its new data id. 4 without a storage; the storage's codes.
  // The checker's scratch pool is reset first.
  [[nodiscard]] int32_t CheckRecord(DataID& id, uint8_t& answer);
  // One operator on evaluated lists (the third for ranges).
  [[nodiscard]] int32_t TestPredicateLists(uint8_t op, uint8_t case_flag, const ValueList* left,
                                           const ValueList* right, const ValueList* third, uint8_t& answer);

  // Preloads the columns `references` (offsets of column operands) of the
  // step's table from the row into the arena's check space, so that every
  // predicate reads them without decoding the row again; stops at the first
  // reference of another table and skips those of another query level.
  [[nodiscard]] int32_t LoadFieldValues(const PlanStepView& step, const RowSlot* row, uint64_t row_id,
                                        const uint32_t* references, uint32_t count);
  // The same for the references of one query level whose table's row slot
  // (through the table map) lies at or before `position` and holds a row.
  // 4 without a table map.
  [[nodiscard]] int32_t LoadJoinFieldValues(const RowSlot* slots, const uint64_t* row_ids, uint8_t slot_count,
                                            uint8_t position, uint8_t query_level, const uint32_t* references,
                                            uint32_t count);
  // For a grouped row: each reference's value is the cell at its column
  // number in `cells` (`cell_count` of them; a reference beyond gives kInvalidRecordType).
  [[nodiscard]] int32_t LoadCellValues(const ValueCell* cells, uint32_t cell_count, const uint32_t* references,
                                       uint32_t count);
  // Copies a value into fresh check space and points the column reference
  // `record` at it.
  [[nodiscard]] int32_t Preload(uint8_t* record, const ValueCell& value);
  // Withdraws the preloaded values of the step's table: reads then answer
  // "not decidable yet".
  void ClearFieldValues(const PlanStepView& step, const uint32_t* references, uint32_t count);
  // The same for every reference of one query level.
  void ClearLevelFieldValues(const uint32_t* references, uint32_t count, uint8_t query_level);

  // Narrowing for producers of rows: the constant that a predicate
  // `column = constant` (either way round) gives column `column` of the
  // checker's table, written into `out` (untouched when the predicate is
  // of another form). FindEqualValue walks a condition depth first, left
  // before right, and stops at the first value that is neither NULL nor
  // empty; it does not look at connectives or NOT, so the producer checks
  // every row it produces all the same.
  [[nodiscard]] int32_t GetEqualValue(uint8_t column, uint32_t predicate, ValueCell& out);
  [[nodiscard]] int32_t FindEqualValue(uint8_t column, uint32_t node, ValueCell& out);

 private:
  // A check reads the row; a pre-check decides what it can without one.
  struct WalkKind {
    bool pre;
    bool evaluate;
    // A join step without a plan step view (CheckJoinedCondition); 0 none.
    uint8_t joined_at = 0;
    uint8_t joined_steps = 0;
  };
  [[nodiscard]] int32_t Walk(const PlanStepView* step, const RowSlot* row, uint32_t node, WalkKind kind,
                             uint8_t& answer);
  // The answer of the predicate at `offset`.
  [[nodiscard]] int32_t AnswerSide(const PlanStepView* step, const RowSlot* row, uint32_t offset, WalkKind kind,
                                   uint8_t& answer);
  [[nodiscard]] int32_t PreCheckSide(const PlanStepView* step, uint32_t offset, bool evaluate, uint8_t& answer);
  [[nodiscard]] int32_t PreCheckPredicate(const PlanStepView* step, uint32_t predicate, uint8_t& answer);
  // LoadReference reads a reference's value from a row and preloads it.
  [[nodiscard]] int32_t LoadReference(uint8_t* record, const RowSlot* row, uint64_t row_id);
  [[nodiscard]] bool IsColumnOperand(uint32_t node, uint8_t column);
  [[nodiscard]] int32_t CheckIn(const ConditionPredicate& p, uint8_t& answer);
  // EXISTS and NOT EXISTS; a comparison with ALL or ANY (the block of its
  // sub-query, else 0).
  [[nodiscard]] int32_t CheckExists(const ConditionPredicate& p, uint8_t& answer);
  uint32_t QuantifiedBlock(const ConditionPredicate& p) const;
  [[nodiscard]] int32_t CheckQuantified(const ConditionPredicate& p, uint8_t& answer);
  [[nodiscard]] int32_t TestFoldedPredicate(uint8_t op, const ValueCell& x, const ValueCell& y, uint8_t& answer);
  [[nodiscard]] int32_t TestPredicate(uint8_t op, uint8_t case_flag, const ValueCell& x, const ValueCell& y,
                                      uint8_t& answer);
  // `facts`: the predicate's kept facts (its sides' shapes are not
  // compared again when they agree; plain operands are read directly), or
  // null.
  [[nodiscard]] int32_t EvaluateOperands(const ConditionPredicate& p, uint8_t& answer,
                                         const PredicateFactsEntry* facts = nullptr);
  // Two plain operands compared as the facts found them, a kept constant
  // being `constant`.
  [[nodiscard]] int32_t ComparePlainOperands(const ConditionPredicate& p, const PlainOperands& plain,
                                             const ValueCell& constant, uint8_t& answer);
  // The predicate's facts: kept ones, or found now and kept (else held in
  // `fresh_facts_` until the next call).
  const PredicateFactsEntry& FactsOf(uint32_t predicate, const ConditionPredicate& p);
  [[nodiscard]] int32_t CheckJsonArray(const ConditionPredicate& p, const RowSlot* row, uint8_t& answer);
  // The elements of the array the [ANY] reference's path names in the
  // record's extra JSON document (0 when there is none).
  [[nodiscard]] int32_t JsonArrayElements(const uint8_t* reference, RecordView record, int32_t* elements);
  uint32_t depth_ = 0;
  PredicateFactsEntry fresh_facts_;
};

// The row check of an HB-tree index scan: the same check of a data id's
// row, reached through the scan's own interface, and the data ids the
// scan's tree walk has met (two maps the walk fills itself, with the
// number of entries of each).
struct CheckHBTreeIndex : ConditionChecker {
  CheckHBTreeIndex() = default;
  virtual ~CheckHBTreeIndex() = default;
  CheckHBTreeIndex(const CheckHBTreeIndex&) = delete;
  CheckHBTreeIndex& operator=(const CheckHBTreeIndex&) = delete;

  [[nodiscard]] virtual int32_t CheckRecord(DataID& id, uint8_t& answer) {
    return ConditionChecker::CheckRecord(id, answer);
  }

  CMapTemporaryDataID visited[2];
  uint64_t visited_count[2] = {0, 0};
};

}  // namespace trelun
