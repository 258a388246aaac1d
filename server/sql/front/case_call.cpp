#include "server/sql/front/case_call.h"

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

// CASE, up to 127 WHEN/THEN pairs, ELSE and END: one more than the 255
// arguments a call can record.
constexpr int32_t kMostBranchWords = 256;

// The CASE, WHEN, THEN, ELSE and END words of one CASE at its own level,
// found before anything is parsed.
struct CaseWords {
  int32_t at[kMostBranchWords];
  int32_t count = 0;
};

enum class Branch : uint8_t { kOperand, kWhen, kThen, kElse };

// Walks from the CASE word to its END, skipping what parentheses and inner
// CASE ... END pairs enclose, and checks the order of the words.
int32_t SplitCaseBranches(ExprParseState& state, const TokenRange& range, CaseWords& words) {
  words.at[words.count++] = range.first;
  Branch open = Branch::kOperand;
  int32_t parens = 0;
  int32_t inner_cases = 0;
  for (int32_t i = range.first + 1; i < range.end; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++parens;
    if (id == token::kCloseParen) --parens;
    // A ")" closing what the CASE stands in: its END is missing there.
    if (parens < 0) return FailAt(state, kExpectedExpression, i);
    if (parens != 0) continue;
    if (TokenIs(state, i, "CASE")) ++inner_cases;
    const bool end = TokenIs(state, i, "END");
    if (inner_cases > 0) {
      if (end) --inner_cases;
      continue;
    }
    Branch next = open;
    if (TokenIs(state, i, "WHEN")) {
      if (open == Branch::kWhen || open == Branch::kElse) return FailAt(state, kExpectedExpression, i);
      next = Branch::kWhen;
    } else if (TokenIs(state, i, "THEN")) {
      if (open != Branch::kWhen) return FailAt(state, kExpectedExpression, i);
      next = Branch::kThen;
    } else if (TokenIs(state, i, "ELSE")) {
      if (open != Branch::kThen) return FailAt(state, kExpectedExpression, i);
      next = Branch::kElse;
    } else if (!end) {
      continue;
    }
    if (words.count == kMostBranchWords) return FailAt(state, kFunctionError, i);
    words.at[words.count++] = i;
    if (end) return open == Branch::kThen || open == Branch::kElse ? kOk : FailAt(state, kExpectedExpression, i);
    open = next;
  }
  // No END: the word after the last branch's value is where it was missed.
  return FailAt(state, kExpectedExpression, range.end);
}

}  // namespace

int32_t ParseCaseCall(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  CaseWords words;
  if (int32_t rc = SplitCaseBranches(state, range, words); rc != kOk) return rc;
  const int32_t end = words.at[words.count - 1];
  AppendTokenRun(state, range.first, end);
  OperatorStep function = FunctionStep(state, function_code::kCase, range.first);
  function.count = static_cast<uint8_t>(words.count - 1);
  if (int32_t rc = PushOperator(state, function); rc != kOk) return rc;
  if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) return rc;
  for (int32_t k = 1; k < words.count; ++k) {
    const int32_t first = words.at[k - 1] + 1;
    const int32_t last = words.at[k];
    if (first == last) {
      if (k != 1) return FailAt(state, kExpectedExpression, last);
      if (int32_t rc = PushOmittedArgument(state); rc != kOk) return rc;
      continue;
    }
    uint8_t binary = 0;
    if (int32_t rc = ParseNestedArgument(state, first, last, binary); rc != kOk) return rc;
    // The operand and the WHEN values decide how the branches compare; a
    // BINARY inside a result does not.
    const bool compared = k == 1 || (k % 2 == 0 && k != words.count - 1);
    if (compared) state.binary_flag |= binary;
  }
  if (int32_t rc = Unwind(state); rc != kOk) return rc;
  resultKind = kCallResultValue;
  range.end = end;
  return kOk;
}

}  // namespace trelun
