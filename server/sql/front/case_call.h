#pragma once
// CASE [operand] WHEN w1 THEN r1 ... [ELSE e] END as one call of code 133:
// the operand (or an omitted-argument constant for the searched form), then
// each WHEN and its THEN, then the ELSE when there is one. A BINARY
// introducer in the operand or a WHEN marks the call's comparisons binary.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the CASE at range.first; range.end receives the END token. 515 for
// a WHEN after a WHEN without THEN, a THEN without WHEN, an ELSE out of
// place, an empty branch, or no END inside the range.
[[nodiscard]] int32_t ParseCaseCall(ExprParseState& state, TokenRange& range, uint8_t& resultKind);

}  // namespace trelun
