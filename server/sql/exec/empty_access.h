#pragma once
// Whether a plan's WHERE already rules out every row: a table step of the
// block's chain reads an index through ranges that each hold no key (the
// planner found their bounds contradict: `id > 10 AND id < 5`, `id =
// NULL`). Such a step reads nothing (key_range_builder.h takes its ranges
// back), and a chain's steps each narrow the rows of the ones before, so
// the block has no row. A step's own access comes only from conditions
// every joined row must meet (an outer join's NULL-supplying side gets
// none), so no kept outer join's row is lost by it.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;

// `access`: an IndexAccessRecord chain's first handle.
bool AccessHoldsNoKey(const ExprEvaluator& evaluator, uint32_t access);

// `first_step`: the block's first plan step (JoinPlanHead::first_step).
// Steps past a join step (FULL joins) are not looked at.
bool ChainReadsNoRow(const ExprEvaluator& evaluator, uint32_t first_step);

}  // namespace trelun
