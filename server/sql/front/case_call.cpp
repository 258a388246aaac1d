#include "server/sql/front/case_call.h"

#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/nesting_depth.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

// A call records at most 255 arguments: the operand, 127 WHEN/THEN
// pairs and ELSE at most. A CASE with more pairs (programs that update
// many rows in one statement write thousands) is read as a CASE of its
// first 126 pairs whose ELSE is a CASE of the rest: the same answer, as
// the pairs are tried in their order and the operand is read again only
// where no earlier pair matched.
constexpr int32_t kMostCallArguments = 255;
constexpr int32_t kPairsBeforeNestedElse = 126;

// The CASE, WHEN, THEN, ELSE and END words of one CASE at its own level,
// found before anything is parsed: CASE first, END last, WHEN and THEN
// alternating between, ELSE before END when there is one.
struct CaseWords {
  std::vector<int32_t> at;

  int32_t Pairs() const { return static_cast<int32_t>(at.size() - 2) / 2; }
  bool HasElse() const { return at.size() % 2 == 1; }
};

enum class Branch : uint8_t { kOperand, kWhen, kThen, kElse };

// Walks from the CASE word to its END, skipping what parentheses and inner
// CASE ... END pairs enclose, and checks the order of the words.
int32_t SplitCaseBranches(ExprParseState& state, const TokenRange& range, CaseWords& words) {
  words.at.push_back(range.first);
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
    words.at.push_back(i);
    if (end) return open == Branch::kThen || open == Branch::kElse ? kOk : FailAt(state, kExpectedExpression, i);
    open = next;
  }
  // No END: the word after the last branch's value is where it was missed.
  return FailAt(state, kExpectedExpression, range.end);
}

}  // namespace

namespace {

int32_t PushCaseCall(ExprParseState& state, const CaseWords& words, int32_t first_pair);

// One argument: the value between two of the CASE's words.
int32_t PushBranchValue(ExprParseState& state, const CaseWords& words, int32_t word, bool compared) {
  const int32_t first = words.at[word - 1] + 1;
  const int32_t last = words.at[word];
  if (first == last) return FailAt(state, kExpectedExpression, last);
  uint8_t binary = 0;
  if (int32_t rc = ParseNestedArgument(state, first, last, binary); rc != kOk) return rc;
  // The operand and the WHEN values decide how the branches compare; a
  // BINARY inside a result does not.
  if (compared) state.binary_flag |= binary;
  return kOk;
}

// The ELSE argument of a CASE cut short: a CASE of the pairs from
// `first_pair` on, the same operand and ELSE, made as an expression of its
// own. It compares as the whole CASE does: a BINARY among the WHEN values
// of either part counts for both.
int32_t PushNestedCase(ExprParseState& state, const CaseWords& words, int32_t first_pair) {
  // Each part recurses on the session thread's stack.
  NestingLevels level(*state.parser);
  if (!level.Open(1)) return FailAt(state, kExpectedExpression, words.at[1 + 2 * first_pair]);
  const std::unique_ptr<ExprParseState> held = NewNestedState<ExprParseState>();
  if (held == nullptr) return kOutOfMemory;
  ExprParseState& nested = *held;
  PrepareNestedState(state, nested);
  nested.binary_flag = state.binary_flag;
  int32_t rc = PushCaseCall(nested, words, first_pair);
  while (rc == kOk && nested.operators.Count() > 0) rc = PopOperatorToQueue(nested) == kOk ? kOk : kOutOfMemory;
  if (rc == kOk) rc = BuildExpressionTree(nested);
  if (rc == kOk) rc = QueueArgument(state, nested.root, nested.root_collation);
  if (rc != kOk) state.error_position = nested.error_position;
  state.binary_flag |= nested.binary_flag;
  ExprParseState::Free(&nested);
  return rc;
}

// The call over the operand, the pairs from `first_pair` on (as many as
// fit) and the ELSE; the words are the whole CASE's.
int32_t PushCaseCall(ExprParseState& state, const CaseWords& words, int32_t first_pair) {
  const int32_t pairs = words.Pairs() - first_pair;
  const bool fits = 1 + 2 * pairs + (words.HasElse() ? 1 : 0) <= kMostCallArguments;
  const int32_t pairs_here = fits ? pairs : kPairsBeforeNestedElse;
  const bool has_else = !fits || words.HasElse();
  OperatorStep function = FunctionStep(state, function_code::kCase, words.at[0]);
  function.count = static_cast<uint8_t>(1 + 2 * pairs_here + (has_else ? 1 : 0));
  if (int32_t rc = PushOperator(state, function); rc != kOk) return rc;
  if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) return rc;
  const int32_t rc = words.at[0] + 1 == words.at[1] ? PushOmittedArgument(state) : PushBranchValue(state, words, 1, true);
  if (rc != kOk) return rc;
  for (int32_t pair = first_pair; pair < first_pair + pairs_here; ++pair) {
    const int32_t then_word = 2 + 2 * pair;  // the THEN word ends the WHEN value
    if (int32_t code = PushBranchValue(state, words, then_word, true); code != kOk) return code;
    if (int32_t code = PushBranchValue(state, words, then_word + 1, false); code != kOk) return code;
  }
  if (!fits) {
    if (int32_t code = PushNestedCase(state, words, first_pair + pairs_here); code != kOk) return code;
  } else if (words.HasElse()) {
    const int32_t end_word = static_cast<int32_t>(words.at.size()) - 1;
    if (int32_t code = PushBranchValue(state, words, end_word, false); code != kOk) return code;
  }
  return Unwind(state);
}

}  // namespace

int32_t ParseCaseCall(ExprParseState& state, TokenRange& range, uint8_t& resultKind) {
  CaseWords words;
  if (int32_t rc = SplitCaseBranches(state, range, words); rc != kOk) return rc;
  const int32_t end = words.at.back();
  AppendTokenRun(state, range.first, end);
  if (int32_t rc = PushCaseCall(state, words, 0); rc != kOk) return rc;
  resultKind = kCallResultValue;
  range.end = end;
  return kOk;
}

}  // namespace trelun
