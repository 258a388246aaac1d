#pragma once
// Deciding a condition of constants while it is parsed: both parsers call
// these on a finished condition tree (CondNodeRecords over
// ConditionPredicates) whose operands are all literals.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/memory/arena_pool.h"
#include "core/session/constant_folding.h"

namespace trelun {

// Whether every predicate under the CondNodeRecord `node` has a code that
// folding decides (comparisons, BETWEEN forms, a bare expression).
bool ConstantConditionFoldable(CBaseBson& document, uint32_t node);

// Decides the condition at `root` (not 0): true makes `root` 0 (no
// condition); false or unknown leaves one always-false predicate without a
// negation in the root. A tree that folding cannot evaluate (kInvalidFunctionType) stays
// as it is; 0 then too. Other codes are the evaluation's failure.
[[nodiscard]] int32_t FoldConstantConditionTree(CBaseBson& document, CTrelunBufferPool& pool, uint32_t& root,
                                                const CallFolder* calls);

}  // namespace trelun
