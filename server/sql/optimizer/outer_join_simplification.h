#pragma once
// Outer-join simplification: a LEFT join whose inner table the WHERE
// condition (or an enclosing join's own condition) rejects whenever that
// table is NULL-extended gives the same rows as an inner join, so the
// block may be searched freely. The analysis is deliberately narrow, so a
// rewrite is made only where it cannot change a result: only predicates at
// the AND level count, and only over operands that are NULL whenever one
// of their columns is.
#include <cstdint>

#include "server/sql/optimizer/plan_document.h"

namespace trelun {

// Predicate codes that are never true when an operand is NULL: the bare
// expression (0), LIKE, the comparisons, the ranges and IS NOT NULL.
bool IsNullRejectingOperator(uint8_t code);

// The tables (bit n-1) whose NULL-extended rows the condition reached
// through the link {kind, handle} can never accept.
uint64_t NullRejectedTables(const PlanDocument& document, uint8_t kind, uint32_t handle);

// Whether the written join tree at `join_root` may be dropped and the
// block searched as inner joins: every LEFT join's inner side is one
// table that `rejected` (the tables the WHERE condition rejects) or the
// condition of an enclosing join rejects. A tree holding a FULL join (or a
// RIGHT join, which the parser never leaves) is kept. kOk with
// `simplify` set or cleared; kJoinOrderNodeNotJoin for a node of another
// kind; kBadArgument for a node that leads nowhere.
[[nodiscard]] int32_t CanSimplifyOuterJoins(const PlanDocument& document, uint32_t join_root, uint64_t rejected,
                                            bool& simplify);

}  // namespace trelun
