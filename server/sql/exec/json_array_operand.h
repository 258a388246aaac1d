#pragma once
// An operand of a condition that reads the elements of a JSON array one by
// one: a reference to the table's extra JSON column whose path has an
// [ANY] step. The predicate holds when any element satisfies it.
#include <cstdint>

namespace trelun {

struct ConditionPredicate;
struct ExprEvaluator;

// The number of such references in the expression at `node` (0 for a node
// that resolves to nothing), and in all operands of a predicate.
uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, uint32_t node);
uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, const ConditionPredicate& predicate);

}  // namespace trelun
