#pragma once
// name.NEXTVAL and name.CURRVAL: a call of code 52 or 53 whose one argument
// is a VARCHAR constant of the sequence's name, without parentheses.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the value at range.first; range.end receives the NEXTVAL or
// CURRVAL word. 517 at a name that is none or does not fit a sequence
// name, or at a missing "."; 562 at a word after "." that is neither.
[[nodiscard]] int32_t ParseSequenceValue(ExprParseState& state, TokenRange& range, uint8_t& resultKind);

}  // namespace trelun
