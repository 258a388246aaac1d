#pragma once
// GROUP_CONCAT([DISTINCT] e1, ..., en [ORDER BY key [ASC | DESC]]
// [SEPARATOR 'text']) parsed into an aggregate call of n + 4 arguments:
// DISTINCT as an INT (1 or 0), the direction as an INT (0 without ORDER
// BY, 1 ASC, the default, 2 DESC), the key (a VARCHAR of one zero byte without ORDER BY), the
// separator text ("," by default), then e1 ... en.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the call at range.first; range.end receives its ")". 517 for a
// missing parenthesis, ORDER without BY, a second ORDER BY key, SEPARATOR
// without a quoted text or anything else after the clauses; 515 for an empty
// expression.
[[nodiscard]] int32_t ParseGroupConcat(ExprParseState& state, TokenRange& range, uint8_t& resultKind);

}  // namespace trelun
