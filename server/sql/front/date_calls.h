#pragma once
// The date calls with words inside them, each parsed into an ordinary call:
// - INTERVAL e unit (code 198, inside date arithmetic): e, then the unit's
//   number as an INT constant, which is also the call's sub-code;
// - EXTRACT(unit FROM e): the unit's word as text, then e;
// - TIMESTAMPADD(unit, n, d) and TIMESTAMPDIFF(unit, a, b): the unit's
//   number, then the two expressions (TIMESTAMPADD's sub-code the unit);
// - GET_FORMAT(DATE | TIME | DATETIME, e): the value type as an INT, then e;
// - DATE 'text', TIME 'text' and TIMESTAMP 'text': the text as the call's one
//   argument, refused at the parse when it is no such value.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Interval unit numbers, as the date arithmetic reads them.
inline constexpr uint8_t kUnitMicrosecond = 1;
inline constexpr uint8_t kUnitFracSecond = 2;
inline constexpr uint8_t kUnitDay = 6;
inline constexpr uint8_t kUnitYear = 10;

// The interval unit number of the word at token `index`, 0 for no unit.
uint8_t IntervalUnitOf(const ExprParseState& state, int32_t index);

// The unit DATE_ADD or DATE_SUB moves by, from its arguments' tokens first ..
// close - 1: an INTERVAL's unit, DAY for a plain day count; 0 without a
// second argument. The call carries it as its sub-code, so that its type is
// known before any row.
uint8_t MovedUnitOfCall(ExprParseState& state, int32_t first, int32_t close);

// Whether the call of `code` at `word` is one of these (INTERVAL, EXTRACT,
// TIMESTAMPADD, TIMESTAMPDIFF, GET_FORMAT, a typed literal).
bool IsDateCall(uint8_t code);

// Parses the call at range.first; range.end receives its last token. 517
// for a missing parenthesis or unit, 513 for a unit a call does not take or
// a missing FROM or ",", 516 for an INTERVAL outside date arithmetic, a
// GET_FORMAT of another word or a typed literal without its text, 1814 for
// a typed literal that is no value of its type.
[[nodiscard]] int32_t ParseDateCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind);

}  // namespace trelun
