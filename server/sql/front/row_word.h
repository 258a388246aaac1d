#pragma once
// ROW(a, b, ...) is a row constructor spelt with its keyword: the word adds
// nothing to the row in parentheses that follows it, so the expression and
// condition parsers pass over it and read the parentheses as they read
// (a, b, ...).
#include <cstdint>

#include "core/parse/expr_parse_state.h"

namespace trelun {

// What token `index` is to a row constructor.
enum class RowWord : uint8_t {
  kNone,     // not the word ROW before "(": read it as any other word
  kRow,      // ROW ( x, y ... ) closed before `end`: skip the word
  kTooFew,   // ROW ( x ) or an unclosed list: a syntax error, as MySQL has it
};

RowWord ClassifyRowWord(ExprParseState& state, int32_t index, int32_t end);

// The code of the comma that joins the members of a row constructor.
inline constexpr uint8_t kRowCommaCode = 15;

// At a ")": when the group it closes is a row (its last step queued is a
// row comma), marks that comma, so that the row stays one member of a row
// around it.
void MarkClosedRow(ExprParseState& state);

}  // namespace trelun
