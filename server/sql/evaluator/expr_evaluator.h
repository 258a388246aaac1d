#pragma once
// The expression evaluator: the value of one expression tree of a bound
// statement for the row, or the row combination, that its owner holds.
// Select items, the operands of conditions, UPDATE values, join keys and
// folded constants all come through here, so one comparison gives one
// answer wherever it is written.
//
// The evaluator is a plain record its owner fills: services, the arena
// (or the bytes of a stored expression), the rows, and the modes. It never
// writes into a row image, a literal or a variable it reads: LIKE patterns
// are compiled into memory it owns, results go to the pool in use.
//
// Value-type markers besides ValueType: 19 the whole row, 49 a value of an
// outer query not available here, 50 deferred (not computable yet), 51 an
// aggregate placeholder. Comparisons pass 49 and 50 through, so that the
// condition checker can tell "not decidable yet" from false.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/condition_walk.h"
#include "core/session/statement_records.h"
#include "core/text/regexp_matcher.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/argument_cell_stack.h"
#include "server/sql/evaluator/predicate_facts.h"
#include "server/sql/evaluator/program_cache.h"
#include "server/sql/evaluator/row_slot.h"
#include "server/storage/tablekinds/stored_record_layout.h"

namespace trelun {

class CHashIndex;
class CServiceBson;
class ExecutionServices;
class ISubqueryRunner;
class SubqueryRows;
struct CExecuteContext;
struct InListSet;
struct RandomState;
struct ObjectInfo;
struct ColumnReference;

inline constexpr ValueType kAggregatePlaceholder = static_cast<ValueType>(51);

// A list of values: one cell for a plain value, several for a row
// constructor. One cell lives in the caller's frame; longer lists come
// from the pool in use.
struct ValueList {
  uint8_t count = 0;
  ValueCell* cells = nullptr;
};

// A compiled LIKE pattern kept by the evaluator: the pattern bytes it was
// compiled from, so that a pattern that stays the same from row to row is
// compiled once, and one that changes (a column) is compiled again.
struct LikeCache {
  char* source = nullptr;
  uint32_t source_length = 0;
  uint32_t source_capacity = 0;
  char* compiled = nullptr;
  int32_t compiled_length = 0;
  uint32_t compiled_capacity = 0;
  bool valid = false;
};

// The slots of one select item in a group: one per plain operand and per
// aggregate call of its expression, in the order the planner numbered
// them (post-order: a call's arguments before the call, the left operand
// before the right one). The values stay with the group across its rows:
// plain operands keep their text in buffers the slots own, aggregate
// slots are the accumulators.
struct GroupSlots {
  ValueCell* cells = nullptr;
  uint32_t count = 0;
  uint32_t position = 0;  // the next slot to fill
  // The group's DISTINCT sets, one per DISTINCT aggregate call of the
  // expression in the walk's order; a set is initialised on its first use.
  CHashIndex* const* distinct = nullptr;
  uint32_t distinct_count = 0;
  uint32_t distinct_position = 0;  // the set of the next DISTINCT call
  // The level of the block the slots belong to: a column of a level
  // further out is the outer row's, whose value stands whether or not
  // the group met a row.
  uint8_t block_level = 0;
};

// What the slots of one expression come to: one per plain operand and
// per aggregate call; the aggregate calls; those of them that are DISTINCT.
struct GroupSlotCount {
  uint32_t slots = 0;
  uint32_t aggregates = 0;
  uint32_t distinct = 0;
};

// RAND's sequences, one per call site (its argument list's offset), kept for
// the statement: a constant seed goes on from row to row.
struct RandomSites {
  uint32_t* sites = nullptr;
  RandomState* states = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

struct ExprEvaluator {
  ExprEvaluator() = default;
  ~ExprEvaluator();
  ExprEvaluator(const ExprEvaluator&) = delete;
  ExprEvaluator& operator=(const ExprEvaluator&) = delete;

  // ---- Filled by the owner ----
  ExecutionServices* services = nullptr;
  CExecuteContext* context = nullptr;
  CServiceBson* arena = nullptr;      // records resolve through it ...
  ExprBytes stored{nullptr, 0};       // ... or, when set, through these bytes
  const ObjectInfo* table = nullptr;  // replaced by column reads of other objects
  uint8_t query_level = 0;
  const RowSlot* current_row = nullptr;
  // ON DUPLICATE KEY UPDATE: the new row VALUES(column) reads (null: none,
  // VALUES() is NULL).
  const RowSlot* inserted_row = nullptr;
  uint64_t current_row_id = 0;
  uint64_t row_number = 0;
  const uint8_t* table_map = nullptr;  // 1-based slot per 1-based table number
  const RowSlot* row_slots = nullptr;
  const uint64_t* row_ids = nullptr;
  uint8_t slot_count = 0;
  // The row of `row_slots` that table `table_number` (1-based) reads, null
  // for none.
  // Makes `table` the object the reference reads (looked up when another
  // is bound): kOk, kInvalidObjectId, or the lookup's code.
  [[nodiscard]] int32_t BindReferenceTable(const ColumnReference& c);
  const RowSlot* SlotOfTable(uint8_t table_number) const {
    if (row_slots == nullptr || table_number == 0) return nullptr;
    const uint8_t slot = table_map != nullptr ? table_map[table_number - 1] : 1;
    return slot == 0 || slot > slot_count ? nullptr : &row_slots[slot - 1];
  }
  CHashIndex* distinct_sets = nullptr;
  // Nodes whose values the grouped first pass does not gather (their
  // offsets).
  const uint32_t* skip_nodes = nullptr;
  uint32_t skip_count = 0;
  const PlanStepView* plan_step = nullptr;
  // Column references read as NULL whatever the row holds: the rolled-up
  // keys of a WITH ROLLUP row (`null_column_count` column references).
  const uint8_t* const* null_columns = nullptr;
  uint32_t null_column_count = 0;
  // The array element an [ANY] step of a column reference's path reads
  // while the condition checker tries a predicate on each element; -1
  // outside that walk, where such a reference names no single value.
  int32_t json_element = -1;
  // An UPDATE's new values so far, by column number (null: none): the
  // statement's columns read them before the row's previous version, so a
  // later assignment sees an earlier one (SET a = a + 1, b = a).
  const ValueCell* const* assigned_values = nullptr;
  bool pre_evaluation = false;
  bool defer_subqueries = false;
  // While a choice call (IF, IFNULL, COALESCE, CASE) of a grouped item is
  // rebuilt: the group's slots and the slot each argument begins at, so
  // that only the arguments the choice comes to are rebuilt (a sub-query
  // of a branch passed over never runs).
  struct ChoiceRebuild {
    GroupSlots* slots;
    const uint32_t* starts;
  };
  ChoiceRebuild* choice_rebuild = nullptr;
  ISubqueryRunner* subqueries = nullptr;  // null: a sub-query answers 99
  bool folding = false;
  CTrelunBufferPool* pool = &scratch;  // where results go

  // ---- Owned ----
  CTrelunBufferPoolEx2 scratch{0x4000};
  // The arguments of calls with many, reused from row to row.
  ArgumentCellStack argument_cells;
  InListSet* in_set = nullptr;  // the set built last at run time
  LikeCache like;
  RegexpMatcher regexp;  // the pattern REGEXP met last, compiled
  RandomSites random;
  // The trees evaluated again and again, compiled (program_cache.h).
  ProgramCache programs;
  // What the checked predicates' trees say whatever the row
  // (predicate_facts.h); dropped with the programs.
  PredicateFacts predicate_facts;

  // ---- Operations; each returns a result code ----
  // The tree's value: through its compiled program once it has one, else
  // by EvaluateTree, the walk of its records; both give the same value.
  [[nodiscard]] int32_t EvaluateExpression(uint32_t node, ValueCell& out);
  [[nodiscard]] int32_t EvaluateTree(uint32_t node, ValueCell& out);
  // VALUES(column) of the call whose argument list is `arguments`.
  [[nodiscard]] int32_t EvaluateInsertedValue(uint32_t arguments, ValueCell& out);
  [[nodiscard]] int32_t EvaluateOperand(uint8_t op, uint8_t kind, uint32_t operand, ValueCell& out);
  // `one` is the caller's cell for a one-cell result.
  [[nodiscard]] int32_t EvaluateValueList(uint32_t node, ValueCell& one, ValueList& list);
  [[nodiscard]] int32_t ApplyOperator(uint8_t op, const ValueCell& left, const ValueCell& right, ValueCell& out);
  [[nodiscard]] int32_t EvaluateArguments(uint32_t arg_list, ValueCell* local, uint8_t local_room,
                                          FunctionArgList& head, ValueCell*& values);
  // The argument list's head and room for its values (local when it
  // holds them), each value empty; `offsets` the list's slots.
  [[nodiscard]] int32_t PrepareArguments(uint32_t arg_list, ValueCell* local, uint8_t local_room,
                                         FunctionArgList& head, const uint8_t*& offsets, ValueCell*& values);
  [[nodiscard]] int32_t ArgumentEntry(const uint8_t* offsets, uint8_t k, FunctionArgEntry& arg);
  [[nodiscard]] int32_t EvaluateArgument(const uint8_t* offsets, uint8_t k, ValueCell& value);
  // IF, IFNULL, COALESCE and CASE (IsChoosingFunction): only the arguments
  // they come to are evaluated (choice_calls.cpp).
  [[nodiscard]] int32_t EvaluateChoice(uint8_t code, uint32_t arg_list, ValueCell& out);
  [[nodiscard]] int32_t ChooseArguments(uint8_t code, const FunctionArgList& head, const uint8_t* offsets,
                                        ValueCell* values);
  [[nodiscard]] int32_t ChooseCaseArguments(const FunctionArgList& head, const uint8_t* offsets, ValueCell* values);
  // An argument passed over: its type and scale without running it.
  [[nodiscard]] int32_t ShapeArgument(const uint8_t* offsets, uint8_t k, ValueCell& value);
  int8_t DeclaredScale(uint32_t node, uint32_t depth);
  int8_t OperandScale(uint8_t kind, uint32_t offset, uint32_t depth);
  int8_t DeclaredChoiceScale(uint8_t code, uint32_t arg_list, uint32_t depth);
  // `arg_list` is the call's argument-list record, which names the call
  // site for the state a call keeps over the rows (RAND's sequence).
  [[nodiscard]] int32_t EvaluateFunction(uint8_t code, const FunctionArgList& head, ValueCell* values,
                                         ValueCell& out, uint32_t arg_list);
  [[nodiscard]] int32_t EvaluateBetween(const ValueCell& x, const ValueCell& low, const ValueCell& high,
                                        ValueCell& out);
  // IN (8) or NOT IN (9) of a list against the IN-list record at `record`.
  [[nodiscard]] int32_t EvaluateInList(const ValueList& left, uint32_t record, uint8_t op, ValueCell& out);
  // The LIKE match of a text against a pattern: 1, 0, or 2 when either is
  // NULL. `exact` compares letter case as a binary collation does.
  [[nodiscard]] int32_t MatchLike(const ValueCell& text, const ValueCell& pattern, bool exact, uint8_t& answer);
  // text REGEXP pattern (RLIKE; NOT REGEXP with the call's sub-code 1):
  // INT 1 or 0, NULL when either is NULL; a pattern that does not compile
  // answers 10140 with the library's reason in the session's message.
  [[nodiscard]] int32_t MatchRegexp(const FunctionArgList& head, const ValueCell* values, ValueCell& out);

  // The first pass of a grouped query, once per input row: walks the
  // expression of one select item, keeps the value of each plain operand
  // in its slot and steps each aggregate call's accumulator in its slot,
  // so that the item can be rebuilt from the slots when the group is
  // complete. `result` gets the item's value for this row, or the
  // aggregate placeholder (51) where it depends on an aggregate. A node of
  // the skip list is passed over; no node gives INT 1. 1533 when the
  // expression has more slots than `slots` holds.
  [[nodiscard]] int32_t CollectGroupValues(uint32_t node, GroupSlots& slots, ValueCell& result);
  // Adds what CollectGroupValues fills for `node` to `count`.
  [[nodiscard]] int32_t CountGroupSlots(uint32_t node, GroupSlotCount& count);
  // The item's value once its group is complete, rebuilt from the slots
  // CollectGroupValues filled, walking them in the same order: a plain
  // operand is its slot's value, an aggregate call its finished
  // accumulator (COUNT 0 and NULL for the others when the group met no
  // value). Texts stay in the slots' buffers, results go to the pool in
  // use. 1533 when the expression needs more slots than `slots` holds.
  [[nodiscard]] int32_t RebuildFromGroupSlots(uint32_t node, GroupSlots& slots, ValueCell& result);
  // Argument k of the choice call being rebuilt (choice_rebuild), from its
  // slots.
  [[nodiscard]] int32_t ChoiceArgumentFromSlots(const uint8_t* offsets, uint8_t k, ValueCell& value);

  // Copies of value lists (stored_value_list.cpp). CopyValueList copies
  // the cells and their text into the pool in use (`one` takes a list of
  // one cell). StoreValueList keeps a list in the statement arena, its
  // texts as arena offsets, and gives its offset; StoreListCell writes
  // cell `index` of such a list over (a text placed anew in the arena);
  // ReadStoredList reads such a list back (its texts resolved on a copy).
  // 3 without room; 1533 for an offset that resolves to nothing.
  [[nodiscard]] int32_t CopyValueList(const ValueList& source, ValueCell& one, ValueList& destination);
  [[nodiscard]] int32_t StoreValueList(const ValueList& source, uint32_t& offset);
  [[nodiscard]] int32_t StoreListCell(uint32_t offset, uint8_t index, const ValueCell& source);
  [[nodiscard]] int32_t ReadStoredList(uint32_t offset, ValueCell& one, ValueList& list);
  // Sub-queries (subquery_operands.cpp). The rows of the sub-query at
  // `block`, run for the current row. The value of a scalar sub-query (a
  // deferred marker while sub-queries are deferred). `x op ALL|ANY (block)`
  // as 1, 0 or 2, 3 or 4 for a marker value.
  [[nodiscard]] int32_t SubqueryResult(uint32_t block, SubqueryRows*& rows);
  [[nodiscard]] int32_t EvaluateSubquery(uint32_t block, ValueCell& out);
  // A sub-query where a row belongs ((a, b) = (SELECT x, y ...)): its one
  // row as a list (copied into the pool), NULLs of its width without a row,
  // a marker while it cannot run; one column reads as EvaluateSubquery.
  [[nodiscard]] int32_t SubqueryRow(uint32_t block, ValueCell& one, ValueList& list);
  [[nodiscard]] int32_t QuantifiedAnswer(uint8_t op, const ValueCell& x, uint32_t block, uint8_t& answer);
  // The value a variable operand was frozen to at bind (frozen_variable.h).
  [[nodiscard]] int32_t ReadFrozenVariable(const uint8_t* record, ValueCell& out);

  // Column values of the current row (column_values.cpp).
  [[nodiscard]] int32_t GetRecordFieldValue(const uint8_t* reference, ValueCell& out);
  [[nodiscard]] int32_t EvaluateGeneratedColumn(uint32_t column, ValueCell& out);
  // Columns 1..n of the table from a stored record into cells[0..n-1]
  // (text refers into the record; generated columns that are not stored
  // are computed); stops at the first failure with its code. 1509 without
  // a table.
  [[nodiscard]] int32_t ReadAllColumns(const uint8_t* record, uint32_t length, ValueCell* cells);

  // The address of `size` bytes of a record at `offset`, or null.
  uint8_t* At(uint32_t offset, uint32_t size) const;
  // An operand record with its payload checked, or null.
  uint8_t* OperandAt(uint32_t offset) const;

  // An aggregate's accumulator made its value once the group is complete:
  // AVG divided out, GROUP_CONCAT's pieces joined and cut at the
  // statement's group_concat_max_len (a cut becomes the statement's
  // warning). Results go to `pool`. kOk or kOutOfMemory.
  [[nodiscard]] int32_t FinishAccumulator(ValueCell& cell, CTrelunBufferPool& pool);
  // The statement's group_concat_max_len (1024 without a context).
  uint64_t GroupConcatLimit() const;

  // Releases the set built at run time, the LIKE cache, RAND's sequences
  // and the compiled programs.
  void ReleaseOwned();

  uint32_t depth = 0;  // nesting of the evaluation under way

 private:
  [[nodiscard]] int32_t Side(uint8_t kind, uint32_t offset, uint8_t op, ValueCell& out);
  [[nodiscard]] int32_t SideList(uint8_t kind, uint32_t offset, uint8_t op, ValueCell& one, ValueList& list);
  [[nodiscard]] int32_t CompareRows(const ExprNodeRecord& node, ValueCell& out);
  [[nodiscard]] int32_t ReadColumn(const uint8_t* reference, ValueCell& out);
  // The value column->path or column->>path reads from the column's value.
  [[nodiscard]] int32_t ReadArrowPath(const uint8_t* reference, const ValueCell& document, ValueCell& out);
  // The value a reference's parsed path names in its column's stored
  // document, read through the document's key index.
  [[nodiscard]] int32_t ReadStoredPath(const uint8_t* reference, RecordView record, ValueCell& out);
  // RAND's state at a call site, made on its first call; null when memory
  // runs out (the call then starts from its seed).
  RandomState* RandomStateAt(uint32_t arg_list);
  [[nodiscard]] int32_t MatchCompiled(const char* text, uint32_t length, const char* compiled,
                                      int32_t compiled_length, bool exact, uint8_t& answer);
};

// True for a missing node, and for a node without operator whose operands
// are literals, values the binder folded, or values read once at bind (a prepared statement's
// parameters, variables): constants for the whole execution.
bool IsConstantNode(const ExprEvaluator& evaluator, uint32_t node);
// IsConstantNode, and also true for a row constructor whose members are
// such constants, (1, 'a') or ((1, 2), 3).
bool IsConstantRowNode(const ExprEvaluator& evaluator, uint32_t node, uint32_t depth = 0);
// Whether `node` is one frozen value alone (a prepared statement's
// parameter while its statement is bound), no operator around it.
bool IsLoneFrozenValue(const ExprEvaluator& evaluator, uint32_t node);

// What the binder does ahead of execution for an IN list of literals: the
// record (kind 2) becomes a prebuilt set (kind 4) whose holder the
// statement arena releases, so that each row costs one probe. A list with
// other items is left as it is. kOk; 1533 for a record that resolves to
// nothing; 3 without memory; the codes of the items' evaluation.
[[nodiscard]] int32_t PrebuildInList(ExprEvaluator& evaluator, uint32_t record);

}  // namespace trelun
