#pragma once
// What the JSON path of a column reference asks for. A reference without a
// path (or with the empty path "$") reads a document's whole text; a path
// reads a value inside the document. An operand of a condition that refers
// to the table's extra JSON column with an [ANY] step reads the elements of
// a JSON array one by one: the predicate holds when any element satisfies
// it.
#include <cstdint>

#include "core/json/json_key_path.h"
#include "core/memory/arena_pool.h"

namespace trelun {

struct ConditionPredicate;
struct ExprEvaluator;

// Whether the reference record at `reference` carries a path with steps.
bool HasJsonPath(const ExprEvaluator& evaluator, const uint8_t* reference);

// The number of [ANY] references in the expression at `node` (0 for a node
// that resolves to nothing), and in all operands of a predicate.
uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, uint32_t node);
uint32_t CountJsonArrayReferences(const ExprEvaluator& evaluator, const ConditionPredicate& predicate);

// The steps of the parsed path the reference at `reference` carries (a
// path of form kPathRecordFollows) as JSON key steps, at most
// kMaxReferencePathSteps: kOk with *count; kInvalidExpression for a
// reference of another form or a path the arena does not hold;
// kOutOfMemory.
inline constexpr int32_t kMaxReferencePathSteps = 255;
[[nodiscard]] int32_t ReferencePathSteps(const ExprEvaluator& evaluator, const uint8_t* reference,
                                         CTrelunBufferPool& pool, JsonKeyStep* steps, int32_t* count);

// The first [ANY] reference among the predicate's operands, null for none.
const uint8_t* FindJsonArrayReference(const ExprEvaluator& evaluator, const ConditionPredicate& predicate);

}  // namespace trelun
