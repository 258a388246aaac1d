#pragma once
// The steps every call parser writes: the function step on the operator
// stack with its marker, one argument step per argument in the postfix
// queue, the omitted-argument constant, and the unwinding back to the
// marker once the arguments are in.
#include <cstdint>
#include <string_view>

#include "core/parse/expr_parse_state.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Records the failing token and returns `code`.
int32_t FailAt(ExprParseState& state, int32_t code, int32_t at);

// The argument step for a parsed argument: a lone column as its operand
// record, anything else as its root node; `collation` is the one a COLLATE
// gave its value (0 none).
[[nodiscard]] int32_t QueueArgument(ExprParseState& state, uint32_t root, uint8_t collation = 0);

// An INT constant and a VARCHAR constant of `text`, queued as arguments.
[[nodiscard]] int32_t PushInt(ExprParseState& state, int32_t value);
[[nodiscard]] int32_t PushText(ExprParseState& state, std::string_view text);

// A constant of `type` whose payload (`length` bytes, in a record of
// `record_size`) is all zeros.
[[nodiscard]] int32_t PushEmptyConstant(ExprParseState& state, ValueType type, uint32_t record_size, uint32_t length);

// An argument the call was given none for (a value of type 19).
[[nodiscard]] int32_t PushOmittedArgument(ExprParseState& state);

// Pushes the function step of `code` with `count` arguments and its marker;
// a `sub_code` other than 0 replaces the word's.
[[nodiscard]] int32_t OpenCall(ExprParseState& state, uint8_t code, int32_t word, uint8_t count,
                               uint8_t sub_code = 0);
// Unwinds the call's arguments, reports a value and sets range.end to
// `last`, the call's last token.
[[nodiscard]] int32_t CloseCall(ExprParseState& state, TokenRange& range, int32_t last, uint8_t& resultKind);

// Moves the steps above the call's marker to the queue and drops the marker;
// the function step stays below it.
[[nodiscard]] int32_t Unwind(ExprParseState& state);

// The function step of `code`, with the sub-code of the word at `word`.
OperatorStep FunctionStep(ExprParseState& state, uint8_t code, int32_t word);
OperatorStep* PushedTop(ExprParseState& state);

// Parses the tokens first .. end - 1 as one argument in a nested state (its
// text is not appended: the caller wrote the call's text) and queues its
// step. `binary` receives the nested state's BINARY mark.
[[nodiscard]] int32_t ParseNestedArgument(ExprParseState& state, int32_t first, int32_t end, uint8_t& binary);

// Appends the tokens first .. last to the expression text, a space between
// two of them.
void AppendTokenRun(ExprParseState& state, int32_t first, int32_t last);

}  // namespace trelun
