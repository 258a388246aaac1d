// REGEXP, RLIKE and NOT REGEXP: the evaluator keeps the pattern it met
// last compiled, so a constant pattern is compiled once for the statement
// and every row is matched without allocating.
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/exec/evaluator_detail.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

constexpr uint8_t kNegated = 1;  // the call's sub-code for NOT REGEXP
constexpr size_t kReasonSize = 128;

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

// MySQL ignores letter case unless either side is a binary string.
bool IsBinaryString(const ValueCell& c) { return c.type == ValueType::Blob || HasBinaryCollation(c); }

}  // namespace

int32_t ExprEvaluator::MatchRegexp(const FunctionArgList& head, const ValueCell* values, ValueCell& out) {
  if (head.count != 2) return kInvalidExpression;
  const ValueCell& text = values[0];
  const ValueCell& pattern = values[1];
  for (const ValueCell* side : {&text, &pattern}) {
    if (IsMarker(*side)) {
      ReplaceValue(out, MarkerCell(side->type));
      return kOk;
    }
  }
  const char* text_bytes = nullptr;
  uint32_t text_length = 0;
  const char* pattern_bytes = nullptr;
  uint32_t pattern_length = 0;
  if (IsNullish(text) || IsNullish(pattern) || !MatchedBytes(pattern, *pool, pattern_bytes, pattern_length) ||
      !MatchedBytes(text, *pool, text_bytes, text_length)) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  const bool case_sensitive = IsBinaryString(text) || IsBinaryString(pattern);
  char reason[kReasonSize] = {};
  if (!regexp.Use(pattern_bytes, pattern_length, case_sensitive, reason, sizeof reason)) {
    if (context != nullptr && context->message_text != nullptr && context->message_size > 0) {
      std::snprintf(context->message_text, context->message_size, "%s", reason);
    }
    return kRegexpFailed;
  }
  const bool matched = regexp.Matches(text_bytes, text_length);
  ReplaceValue(out, IntCell(matched != (head.sub_code == kNegated) ? 1 : 0));
  return kOk;
}

}  // namespace trelun
