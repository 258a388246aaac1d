// REGEXP, RLIKE and NOT REGEXP in the evaluator: it keeps the pattern it
// met last compiled, so a constant pattern is compiled once for the
// statement and every row is matched without allocating.
#include <cstdio>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/functions/regexp_function.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

constexpr uint8_t kNegated = 1;  // the call's sub-code for NOT REGEXP
constexpr size_t kReasonSize = 128;

}  // namespace

int32_t ExprEvaluator::MatchRegexp(const FunctionArgList& head, const ValueCell* values, ValueCell& out) {
  if (head.count != 2) return kInvalidExpression;
  for (uint8_t k = 0; k < 2; ++k) {
    if (IsMarker(values[k])) {
      ReplaceValue(out, MarkerCell(values[k].type));
      return kOk;
    }
  }
  char reason[kReasonSize] = {};
  const int32_t code =
      MatchRegexpArguments(regexp, *pool, values, head.sub_code == kNegated, out, reason, sizeof reason);
  if (code == kRegexpFailed && context != nullptr && context->message_text != nullptr && context->message_size > 0) {
    std::snprintf(context->message_text, context->message_size, "%s", reason);
  }
  return code;
}

}  // namespace trelun
