#pragma once
// Shared helpers of the expression, operand and call parsers: reading the
// state's tokens, queueing postfix steps, pushing operator steps, appending
// to the expression text and reaching arena records by handle.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "core/parse/keyword_table.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

class CServiceBson;

// ---- Tokens of the state's list ----
// The tokens an expression may read: the list, up to the end of the range
// under way when one is (token_end).
int32_t TokenCount(const ExprParseState& state);
KeywordID TokenId(ExprParseState& state, int32_t index);
const char* TokenWord(const ExprParseState& state, int32_t index);
int32_t TokenLength(const ExprParseState& state, int32_t index);
// The token equals `word` (ASCII case ignored); false past TokenCount.
bool TokenIs(const ExprParseState& state, int32_t index, const char* word);

// ---- Postfix steps and operator steps (scratch memory) ----
// `collation`: the collation a COLLATE gave the step's value (0 none),
// which the tree builder weighs where values meet.
[[nodiscard]] int32_t QueueStep(ExprParseState& state, uint8_t kind, uint32_t value, uint8_t collation = 0);
[[nodiscard]] int32_t QueueOperator(ExprParseState& state, const OperatorStep& step);
// A step for `code` with its precedence and class.
OperatorStep MakeOperatorStep(uint8_t code);
[[nodiscard]] int32_t PushOperator(ExprParseState& state, const OperatorStep& step);
inline const OperatorStep* TopOperator(const ExprParseState& state) {
  return static_cast<const OperatorStep*>(state.operators.GetTop());
}
// Moves the top operator step to the postfix queue.
[[nodiscard]] int32_t PopOperatorToQueue(ExprParseState& state);

// ---- Expression text ----
// Appends `length` bytes (0: up to the NUL) while the 127 bytes last.
void AppendText(ExprParseState& state, const char* text, int32_t length);
void AppendToken(ExprParseState& state, int32_t index);

// ---- Records ----
// The address of a record by its handle (main-buffer offset or temp
// handle); null for none.
uint8_t* RecordAddress(CServiceBson& arena, uint32_t handle);
// A zeroed arena record of `size` bytes.
[[nodiscard]] int32_t NewRecord(ExprParseState& state, uint32_t size, uint8_t*& pointer, uint32_t& offset);

// A nested state for one argument or list element: same arena, parser and
// token list, a fresh text.
void PrepareNestedState(const ExprParseState& outer, ExprParseState& nested);

}  // namespace trelun
