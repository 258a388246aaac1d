#pragma once
// NAME_CONST(name, value): a call of two literal arguments whose value is
// the value, with the name as its heading. The name is a quoted text, a
// number, a hexadecimal literal, TRUE or FALSE; the value any literal (a
// number may carry a minus), NULL or UNKNOWN.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the call at range.first; range.end receives its ")". 517 for a
// missing parenthesis, 513 for a missing ",", 516 for a name or value that
// is no literal.
[[nodiscard]] int32_t ParseNameConst(ExprParseState& state, TokenRange& range, uint8_t& resultKind);

// When the expression of `range` is one NAME_CONST call, its heading is the
// name, a quoted name without its quotes: sets the text after `keptLength`
// bytes and answers true. False for any other expression.
bool SetNameConstHeading(ExprParseState& state, const TokenRange& range, int32_t keptLength);

}  // namespace trelun
