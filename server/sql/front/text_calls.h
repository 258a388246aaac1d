#pragma once
// SUBSTRING and TRIM with their words, each parsed into a call of three
// arguments:
// - SUBSTRING(s, p [, n]) and SUBSTRING(s FROM p [FOR n]) (also SUBSTR): s, p,
//   then n or an omitted-argument constant;
// - TRIM([LEADING | TRAILING | BOTH] [r] FROM s) and TRIM(s): the mode as an
//   INT (1 leading, 2 trailing, 3 both, the default), r or an omitted
//   argument, then s.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the call at range.first (code 136 SUBSTRING or 167 TRIM);
// range.end receives its ")". 517 for a missing parenthesis or a FOR
// without FROM, 532 for a wrong number of parts.
[[nodiscard]] int32_t ParseTextCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind);

}  // namespace trelun
