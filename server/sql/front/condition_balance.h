#pragma once
// Programs that build their SQL write long runs of one connective
// (`a = 1 OR a = 2 OR …` for thousands of values). Read as written, such a
// run is a left-deep chain of condition nodes as deep as it is long, and
// every later pass (binding, folding, planning, evaluation) walks the tree
// by recursion with a bounded depth. A long run of AND or of OR is rebuilt
// balanced over the same nodes, its operands kept in their order (both
// connectives are associative, also over NULL, and an evaluation that
// stops early still reads the operands from left to right); the run's top
// node stays where it was, with its negation.
#include <cstddef>
#include <cstdint>

#include "core/session/service_bson.h"

namespace trelun {

// Runs of up to this many operands keep the shape the parser gave them.
inline constexpr size_t kLongestUnbalancedRun = 64;

// Balances every long run of AND or OR in the condition tree at `root`.
[[nodiscard]] int32_t BalanceConnectiveRuns(CServiceBson& arena, uint32_t root);

}  // namespace trelun
