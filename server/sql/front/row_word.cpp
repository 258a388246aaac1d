/*
 * Looks ahead from the word ROW to tell a constructor of two or more members from a malformed one,
 * and marks the comma step of a row that has just closed.
 */
#include "server/sql/front/row_word.h"

#include "core/parse/keyword_ids.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

RowWord ClassifyRowWord(ExprParseState& state, int32_t index, int32_t end) {
  if (index + 1 >= end || !TokenIs(state, index, "ROW") || TokenId(state, index + 1) != token::kOpenParen) {
    return RowWord::kNone;
  }
  // A row needs two members: a comma at the list's own depth before its ")".
  int32_t depth = 0;
  bool comma = false;
  for (int32_t i = index + 1; i < end; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    // ROW((a, b)) has its comma at depth 2 and gives kTooFew; ROW(a, (b, c)) has one at depth 1
    // and is a row.
    if (id == token::kComma && depth == 1) comma = true;
    if (id == token::kCloseParen && --depth == 0) return comma ? RowWord::kRow : RowWord::kTooFew;
  }
  return RowWord::kTooFew;
}

void MarkClosedRow(ExprParseState& state) {
  auto* last = static_cast<ExprStep*>(state.postfix.GetTail());
  // An empty queue or any other last step is left as it is.
  if (last != nullptr && last->kind == kStepOperator && last->value == kRowCommaCode) last->flag = 1;
}

}  // namespace trelun
