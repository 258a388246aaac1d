#pragma once
// What a table reference's index hints allow one index for one scope
// (kHintFor..., core/session/from_records.h): USE and FORCE name the only
// indexes it may take (USE INDEX (): none), IGNORE takes indexes away.
// The planner's choices and the reads chosen outside it (COUNT(*) from an
// index's keys) ask the same rule.
#include <cstdint>

namespace trelun {

struct ExprEvaluator;
struct IndexInfo;

// `hints`: the reference's IndexHintList handle, 0 without hints.
bool IndexAllowedByHints(const ExprEvaluator& evaluator, uint32_t hints, const IndexInfo& index, uint8_t scope);

}  // namespace trelun
