#pragma once
// What a predicate's operand trees say whatever the row: how many of its
// operands read elements of a JSON array, whether the two sides of a
// comparison have shapes that agree, and whether both are plain operands. A condition checked for every row of a
// scan asks this of the same predicates again and again; the facts are found
// on a predicate's first check and kept for the statement, for a few
// predicates. They are dropped with the evaluator's programs, and when the
// evaluator reads another arena or execution context.
#include <cstdint>

#include "core/session/statement_records.h"
#include "server/sql/evaluator/plain_operands.h"

namespace trelun {

struct CExecuteContext;

struct PredicateFactsEntry {
  uint32_t predicate = 0;  // the record's offset; 0 a free entry
  ConditionPredicate record{};  // the fields the facts were found from
  uint32_t json_arrays = 0;
  bool shapes_agree = false;  // false: the caller checks them (and fails)
  PlainOperands plain;        // the two plain operands, when the predicate has them
};

class PredicateFacts {
 public:
  static constexpr uint32_t kEntries = 16;

  // The kept facts of the predicate at `offset` whose record is `p`, or
  // null. `records` are the bytes the evaluator's offsets point into (its
  // arena, or its stored expression), `context` its execution context.
  const PredicateFactsEntry* Find(const void* records, const CExecuteContext* context, uint32_t offset,
                                  const ConditionPredicate& p);
  // Keeps `facts` (its predicate and record set) while there is room: the
  // kept entry, or null.
  const PredicateFactsEntry* Keep(const PredicateFactsEntry& facts);
  void Forget();

 private:
  PredicateFactsEntry entries_[kEntries];
  uint32_t count_ = 0;
  const void* records_ = nullptr;
  const CExecuteContext* context_ = nullptr;
};

}  // namespace trelun
