#pragma once
// Function calls inside expressions: the word-to-code lookup, the argument
// counting rules, and the call parsers that leave the arguments in the
// postfix queue and the function step on the operator stack, where the
// expression parser flushes it with the other operators.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

struct ValueCell;

// Result kinds of ParseFunctionCall.
inline constexpr uint8_t kCallResultValue = 6;

// The code of a call whose name no built-in function has: a stored
// function, which ParseFunctionCall reports missing (1305).
inline constexpr uint8_t kStoredFunctionCode = 254;

// The function code of token `index`, 0 when the word is no function; may
// set state.sub_code and state.similarity_flag.
uint8_t GetFunctionCode(ExprParseState& state, int32_t index);

// Whether token `index` names a column of the statement or a routine
// variable: such a name wins over a function word that stands without "("
// (a column `day`, a variable `now`).
bool NamesColumnOrVariable(ExprParseState& state, int32_t index);

// Whether token `index` is a word MySQL reads as a call without "(": CASE,
// INTERVAL, the typed literals DATE, TIME and TIMESTAMP, and CURRENT_DATE,
// CURRENT_TIME, CURRENT_TIMESTAMP, LOCALTIME, LOCALTIMESTAMP, CURRENT_USER
// and the UTC_ words. USER, NOW, DATABASE and the others need "(": alone
// they name a column.
bool IsBareCallWord(const ExprParseState& state, int32_t index);

// Parses the call whose word is range.first; range.end receives the call's
// last token.
[[nodiscard]] int32_t ParseFunctionCall(ExprParseState& state, TokenRange& range, uint8_t code,
                                        uint8_t& resultKind);

// Index of the ")" that closes a "(" just before `index`; 0 when none.
int32_t FindClosingParen(const ExprParseState& state, int32_t index);

// Stores a folded value as a constant OperandRecord: kOk, kInvalidDataType
// for a type a constant cannot hold, kOutOfMemory.
[[nodiscard]] int32_t StoreConstant(ExprParseState& state, const ValueCell& value, uint32_t& offset);

}  // namespace trelun
