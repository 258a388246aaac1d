/*
 * Reads the text and the pattern, has the matcher compile the pattern, and turns the match into 1
 * or 0. RegexpBody lends a matcher that lasts one call, while another caller can pass one that
 * outlives it.
 */
#include "server/sql/functions/regexp_function.h"

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

constexpr uint8_t kNegated = 1;  // the call's sub-code for NOT REGEXP
constexpr size_t kReasonSize = 128;

}  // namespace

int32_t MatchRegexpArguments(RegexpMatcher& matcher, CTrelunBufferPool& pool, const ValueCell* args, bool negated,
                             ValueCell& result, char* reason, size_t reason_size) {
  ArgumentText text;
  ArgumentText pattern;
  // NULL is settled before the pattern is compiled, so a NULL text with a broken pattern gives
  // NULL, not an error.
  if (!ReadArgumentText(args[0], pool, text) || !ReadArgumentText(args[1], pool, pattern)) {
    return NullResult(result);
  }
  const bool case_sensitive = IsBinaryArgument(args[0]) || IsBinaryArgument(args[1]);
  if (!matcher.Use(pattern.text.data(), pattern.text.size(), case_sensitive, reason, reason_size)) {
    return kRegexpFailed;
  }
  const bool matched = matcher.Matches(text.text.data(), text.text.size());
  // The inequality flips the answer under NOT: a match with negated set gives 0.
  ReplaceValue(result, IntCell(matched != negated ? 1 : 0));
  return kOk;
}

int32_t RegexpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  RegexpMatcher matcher;
  char reason[kReasonSize];
  return MatchRegexpArguments(matcher, call.pool, args, call.sub_code == kNegated, result, reason, sizeof reason);
}

}  // namespace trelun
