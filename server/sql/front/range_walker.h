#pragma once
// What the walks of the expression parser and the condition parser over a
// token range share: the state they parse into, the range, their one-line
// token tests, and the nesting levels their parentheses open.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/parse/expr_parse_state.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/nesting_depth.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

class RangeWalker {
 protected:
  RangeWalker(ExprParseState& state, TokenRange& range) : s_(state), range_(range), levels_(*state.parser) {}

  // Records where parsing stopped and returns the code.
  int32_t Fail(int32_t code, int32_t at) {
    s_.error_position = at;
    return code;
  }
  bool InRange(int32_t i) const { return i >= range_.first && i < range_.end; }
  KeywordID Id(int32_t i) { return TokenId(s_, i); }
  bool IsOperator(int32_t i) { return GetOperatorKind(s_, i) != kNoOperator; }
  // The level of the "(" at `at`: 515 there past the nesting limit.
  int32_t OpenLevel(int32_t at) { return levels_.Open(1) ? kOk : Fail(kExpectedExpression, at); }
  // A ")" ends the innermost level a "(" of this walk opened.
  void CloseLevel() { levels_.Close(); }

  ExprParseState& s_;
  TokenRange& range_;

 private:
  NestingLevels levels_;
};

}  // namespace trelun
