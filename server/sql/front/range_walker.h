#pragma once
// What the walks of the expression parser and the condition parser over a
// token range share: the state they parse into, the range, and their
// one-line token tests.
#include <cstdint>

#include "core/parse/expr_parse_state.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_records.h"
#include "server/sql/front/expression_steps.h"

namespace trelun {

class RangeWalker {
 protected:
  RangeWalker(ExprParseState& state, TokenRange& range) : s_(state), range_(range) {}

  // Records where parsing stopped and returns the code.
  int32_t Fail(int32_t code, int32_t at) {
    s_.error_position = at;
    return code;
  }
  bool InRange(int32_t i) const { return i >= range_.first && i < range_.end; }
  KeywordID Id(int32_t i) { return TokenId(s_, i); }
  bool IsOperator(int32_t i) { return GetOperatorKind(s_, i) != kNoOperator; }

  ExprParseState& s_;
  TokenRange& range_;
};

}  // namespace trelun
