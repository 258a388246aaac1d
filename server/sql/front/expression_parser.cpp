#include "server/sql/front/expression_parser.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/operator_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/charset_words.h"
#include "server/sql/front/charset_introducer.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/name_const_call.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/nesting_depth.h"
#include "server/sql/front/operand_collate.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/range_walker.h"
#include "server/sql/front/row_word.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr uint8_t kIntroducerBinary = 9;
// _binary'..': a literal of the binary set, as that set's number.
constexpr uint8_t kIntroducerBinarySet = 63;

// A BETWEEN step's count (unused by BETWEEN, which always takes three
// operands) once its AND has been read: its upper bound is being read.
constexpr uint8_t kBetweenUpperBound = 1;

bool IsPrefixCode(uint8_t code) { return GetOperatorArity(code) == kArityOne; }

bool IsTruthWord(ExprParseState& state, int32_t index) {
  const KeywordID id = TokenId(state, index);
  return id == keyword::kNull || id == keyword::kUnknown || id == keyword::kTrue || id == keyword::kFalse;
}

// The logical operators after which NOT may stand; after a comparison or
// an arithmetic operator it may not (a = NOT b is refused, as in MySQL).
bool AcceptsNotAfter(KeywordID id) {
  return id == keyword::kAnd || id == keyword::kOr || id == keyword::kXor || id == keyword::kNot ||
         id == token::kAndAnd || id == token::kConcatPipes;
}

// Index of the ")" closing the "(" before `from` (depth 1 there), searched
// before `limit`; -1 when none.
int32_t MatchingParen(ExprParseState& state, int32_t from, int32_t limit) {
  int32_t depth = 1;
  for (int32_t i = from; i < limit; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen && --depth == 0) return i;
  }
  return -1;
}

int32_t ParseSubquery(ExprParseState& state, int32_t first, int32_t end, uint8_t quantifier, uint32_t& block) {
  ExpressionSeams* seams = state.parser->expressionSeams;
  if (seams == nullptr) return kUnderDevelopment;
  TokenRange range{};
  range.first = first;
  range.end = end;
  range.subquery_kind = quantifier;
  bool locking = false;
  if (int32_t code = seams->ParseQueryBlock(*state.parser, *state.tokens, range, block, locking); code != kOk) {
    return code;
  }
  return locking ? kInvalidForUpdate : kOk;
}

class Walker : private RangeWalker {
 public:
  Walker(ExprParseState& state, TokenRange& range, int32_t variableFlag)
      : RangeWalker(state, range), variableFlag_(variableFlag) {}

  int32_t Run() {
    for (g_ = range_.first; g_ < range_.end; ++g_) {
      bool stop = false;
      if (int32_t code = Step(stop); code != kOk) return code;
      if (stop) break;
    }
    // What is missing at the end is missing at the word after the range.
    if (opens_ != closes_) return Fail(kExpectedExpression, range_.end);
    // An introducer stands before a literal; alone it is no value.
    if (introducer_ != 0) return Fail(kExpectedExpression, range_.end);
    while (s_.operators.Count() > 0) {
      if (TopOperator(s_)->entry.kind == kClassMarker) return Fail(kExpectedExpression, range_.end);
      if (int32_t code = PopReleased(range_.end - 1); code != kOk) return code;
    }
    return kOk;
  }

 private:

  int32_t Step(bool& stop) {
    const KeywordID id = Id(g_);
    if (id == token::kCloseParen) return CloseParen();
    if (id == token::kOpenParen) return OpenParen();
    if (id == token::kStar && range_.end - range_.first == 1) return AllColumns();
    if (const int32_t kind = GetOperatorKind(s_, g_); kind != kNoOperator) return Operator(kind);
    if (id == keyword::kSelect || (id == keyword::kWith && InRange(g_ - 1) && Id(g_ - 1) == token::kOpenParen)) {
      return ScalarSubquery(id);
    }
    if (id == keyword::kAll || id == keyword::kAny) return QuantifiedSubquery(id);
    // SOME is ANY; as a plain name it may still call a function.
    if (TokenIs(s_, g_, "SOME") && g_ + 2 < range_.end && Id(g_ + 1) == token::kOpenParen &&
        SubqueryStart(Id(g_ + 2), g_ + 2) >= 0) {
      return QuantifiedSubquery(keyword::kAny);
    }
    if (int32_t code = 0; Introducer(id, code)) return code;
    const bool word = id == token::kName || IsKeyword(id);
    if (word) {
      const RowWord row = ClassifyRowWord(s_, g_, range_.end);
      if (row == RowWord::kTooFew) return Fail(kExpectedExpression, g_ + 1);
      if (row == RowWord::kRow) return kOk;  // the "(" next opens the row
    }
    if (word && Id(g_ + 1) == token::kOpenParen) return Call(GetFunctionCode(s_, g_), true, stop);
    if (word && Id(g_ + 1) == token::kDot && g_ + 3 < TokenCount(s_) && Id(g_ + 2) == token::kName &&
        Id(g_ + 3) == token::kOpenParen) {
      return Call(kStoredFunctionCode, false, stop);
    }
    if (word && Id(g_ + 1) == token::kDot && g_ + 2 < TokenCount(s_) &&
        (TokenIs(s_, g_ + 2, "nextval") || TokenIs(s_, g_ + 2, "currval"))) {
      s_.sequence_flag = 1;
      return Call(51, false, stop);
    }
    if (id == token::kAt) return Operand();
    return OtherWord(stop);
  }

  int32_t CloseParen() {
    const bool last = g_ == range_.end - 1;
    // NOT before BETWEEN follows an operand: (a + b) NOT BETWEEN 1 AND 2.
    const bool notBetween = !last && Id(g_ + 1) == keyword::kNot && TokenIs(s_, g_ + 2, "between");
    if (!last && ((g_ > range_.first && (IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) ||
                  (GetOperatorKind(s_, g_ + 1) == kPrefixOperator && !notBetween))) {
      return Fail(kExpectedExpression, g_);
    }
    ++closes_;
    AppendText(s_, ")", 1);
    introducer_ = 0;
    if (s_.operators.Count() == 0) return Fail(kExpectedExpression, g_);
    while (TopOperator(s_)->entry.kind != kClassMarker) {
      if (int32_t code = PopReleased(g_); code != kOk) return code;
      if (s_.operators.Count() == 0) return Fail(kExpectedExpression, g_);
    }
    s_.operators.Pop();
    MarkClosedRow(s_);
    CloseLevel();
    return kOk;
  }

  int32_t OpenParen() {
    if (g_ == range_.end - 1 || GetOperatorKind(s_, g_ + 1) == kBinaryOperator || Id(g_ + 1) == token::kCloseParen) {
      return Fail(kExpectedExpression, g_);
    }
    if (int32_t code = OpenLevel(g_); code != kOk) return code;
    ++opens_;
    AppendText(s_, "(", 1);
    return PushOperator(s_, MakeOperatorStep(kLeftParenthesisCode));
  }

  int32_t AllColumns() {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (NewRecord(s_, 25, place, offset) != kOk) return kOutOfMemory;
    place[offsetof(OperandRecord, kind)] = static_cast<uint8_t>(OperandKind::kColumn);
    place[offsetof(OperandRecord, all_columns)] = 1;
    AppendText(s_, "*", 1);
    return QueueStep(s_, kStepOperand, offset);
  }

  // Whether the token after an operator may follow it. Prefix operators
  // nest: "+", "-", "~", "!" and EXISTS may follow any operator, NOT a
  // logical one.
  bool FollowerAllowed(KeywordID id, int32_t next) {
    if (next >= TokenCount(s_)) return false;
    const KeywordID d = Id(next);
    if (d == token::kPlus || d == token::kMinus || d == token::kTilde || d == token::kBang || d == keyword::kExists) {
      return true;
    }
    if (d == keyword::kNot && AcceptsNotAfter(id)) return true;
    if (id == keyword::kNot && (d == keyword::kExists || d == keyword::kBetween)) return true;
    if (id == keyword::kIs && d == keyword::kNot) return true;
    return !IsOperator(next) && d != token::kCloseParen;
  }

  bool InPrefixPosition(int32_t at) {
    return at == range_.first || Id(at - 1) == token::kOpenParen || IsOperator(at - 1);
  }

  int32_t Operator(int32_t kind) {
    const int32_t at = g_;
    const KeywordID id = Id(g_);
    if (!FollowerAllowed(id, g_ + 1)) return Fail(kExpectedExpression, g_ + 1);
    if (g_ > range_.first) {
      const bool afterClose = Id(g_ - 1) == token::kCloseParen;
      const bool beforeBetween = Id(g_ + 1) == keyword::kBetween;
      if (kind == kPrefixOperator && afterClose && !beforeBetween) return Fail(kExpectedExpression, g_ - 1);
      if (kind == kBinaryOperator && (IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) {
        return Fail(kExpectedExpression, g_ - 1);
      }
    }
    uint8_t code = GetOperatorCode(s_, id);
    if (code == 0) return Fail(kExpectedOperator, g_);
    const bool prefixPosition = InPrefixPosition(at);
    if ((code == 1 || code == 2) && prefixPosition) code = code == 1 ? kOpUnaryPlus : kOpUnaryMinus;
    if (code == kOpBetween) ++betweensAwaitingAnd_;
    if (code == kOpIs) {
      if (int32_t rc = AdjustIs(code); rc != kOk) return rc;
    }
    if (code == kOpNot && TokenIs(s_, g_ + 1, "in")) {
      code = kOpNotIn;
      ++g_;
    } else if (code == kOpNot && TokenIs(s_, g_ + 1, "like")) {
      code = kOpNotLike;
      ++g_;
    }
    const bool negatedMatch = code == kOpNot && IsRegexpWord(s_, g_ + 1);
    if (negatedMatch) {
      code = function_code::kRegexp;
      ++g_;
    }
    AppendToken(s_, g_);
    introducer_ = 0;
    const OperatorStep step = code == function_code::kRegexp ? MakeMatchStep(negatedMatch) : MakeOperatorStep(code);
    if (int32_t rc = Place(step, IsPrefixCode(code) && prefixPosition); rc != kOk) return rc;
    if (code == kOpIn || code == kOpNotIn) return InList();
    return kOk;
  }

  int32_t AdjustIs(uint8_t& code) {
    if (!InRange(g_ + 1)) return Fail(kExpectedOperator, g_ + 1);
    if (IsTruthWord(s_, g_ + 1)) return kOk;
    if (Id(g_ + 1) != keyword::kNot) return Fail(kExpectedOperator, g_ + 1);
    code = kOpIsNot;
    ++g_;
    if (!InRange(g_ + 1)) return Fail(kExpectedOperator, range_.end);
    if (!IsTruthWord(s_, g_ + 1)) return Fail(kExpectedOperator, g_ + 1);
    return kOk;
  }

  // Puts an operator step on the stack, first moving to the queue the
  // steps it releases.
  int32_t Place(const OperatorStep& step, bool prefix) {
    const OperatorStep* top = TopOperator(s_);
    if (prefix || top == nullptr || top->entry.kind == kClassMarker || step.entry.priority > top->entry.priority) {
      return PushOperator(s_, step);
    }
    if (betweensAwaitingAnd_ > 0 && step.entry.code == kOpAnd) {
      // The first AND after BETWEEN at this level of parentheses belongs
      // to it: the lower bound ends there.
      while (s_.operators.Count() > 0 && TopOperator(s_)->entry.code != kOpBetween &&
             TopOperator(s_)->entry.kind != kClassMarker) {
        if (PopOperatorToQueue(s_) != kOk) return kOutOfMemory;
      }
      if (s_.operators.Count() > 0 && TopOperator(s_)->entry.code == kOpBetween) {
        auto* between = const_cast<OperatorStep*>(TopOperator(s_));
        between->count = kBetweenUpperBound;
        --betweensAwaitingAnd_;
        return kOk;
      }
    }
    while (s_.operators.Count() > 0 && TopOperator(s_)->entry.priority >= step.entry.priority) {
      const OperatorStep* top = TopOperator(s_);
      // The upper bound is a predicate of its own: a BETWEEN b AND c LIKE d
      // and a BETWEEN b AND c NOT BETWEEN d AND e nest to the right.
      if (top->entry.code == kOpBetween && top->count == kBetweenUpperBound && ReadsIntoBetweenUpperBound(step.entry.code, Id(g_ + 1) == keyword::kBetween)) break;
      if (int32_t code = PopReleased(g_); code != kOk) return code;
    }
    return PushOperator(s_, step);
  }

  // Moves the top operator to the queue; a BETWEEN still reading its lower
  // bound cannot end there (a BETWEEN b = c AND d, a BETWEEN b).
  int32_t PopReleased(int32_t at) {
    const OperatorStep* top = TopOperator(s_);
    if (top->entry.code == kOpBetween && top->count != kBetweenUpperBound) return Fail(kExpectedExpression, at);
    return PopOperatorToQueue(s_) == kOk ? kOk : kOutOfMemory;
  }

  int32_t InList() {
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return Fail(kExpectedExpression, g_ + 1);
    if (!InRange(g_ + 2)) return Fail(kExpectedExpression, g_ + 2);
    const int32_t close = MatchingParen(s_, g_ + 2, range_.end);
    if (close < 0) return Fail(kExpectedExpression, range_.end);
    TokenRange inner{};
    inner.first = g_ + 2;
    inner.end = close;
    if (int32_t code = ParseInList(s_, inner); code != kOk) return code;
    g_ = close;
    return kOk;
  }

  int32_t ScalarSubquery(KeywordID id) {
    if (!InRange(g_ - 1) || Id(g_ - 1) != token::kOpenParen) return Fail(kSelectSyntaxError, g_);
    AppendToken(s_, g_);
    return Subquery(SubqueryStart(id, g_), kSubqueryPlain);
  }

  int32_t QuantifiedSubquery(KeywordID id) {
    AppendToken(s_, g_);
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return Fail(kSelectSyntaxError, g_ + 1);
    AppendText(s_, "(", 1);
    if (!InRange(g_ + 2)) return Fail(kSelectSyntaxError, g_ + 2);
    const int32_t first = SubqueryStart(Id(g_ + 2), g_ + 2);
    if (first < 0) return Fail(kSelectConditionError, g_ + 2);
    if (Id(g_ + 2) == keyword::kSelect) {
      AppendText(s_, "SELECT", 6);
    } else {
      AppendToken(s_, g_ + 2);
    }
    if (int32_t code = OpenLevel(g_ + 1); code != kOk) return code;
    if (int32_t code = PushOperator(s_, MakeOperatorStep(kLeftParenthesisCode)); code != kOk) return code;
    ++opens_;
    return Subquery(first, id == keyword::kAll ? kSubqueryAll : kSubqueryAny);
  }

  int32_t Subquery(int32_t first, uint8_t quantifier) {
    if (!InRange(first) || Id(first) == token::kCloseParen) return Fail(kSelectSyntaxError, first);
    const int32_t close = MatchingParen(s_, first, range_.end);
    if (close < 0) return Fail(kSelectSyntaxError, range_.end);
    uint32_t block = 0;
    if (int32_t code = ParseSubquery(s_, first, close, quantifier, block); code != kOk) {
      s_.error_position = first;
      return code;
    }
    g_ = close - 1;  // the ")" closes the marker next
    return QueueStep(s_, kStepSubquery, block);
  }

  bool Introducer(KeywordID id, int32_t& code) {
    code = kOk;
    switch (id) {
      case keyword::kBinary:
      case keyword::kUnderscoreBinary:
        s_.binary_flag = 1;
        introducer_ = id == keyword::kBinary ? kIntroducerBinary : kIntroducerBinarySet;
        return true;
      default: break;
    }
    switch (ReadCharsetIntroducer(*s_.parser, *s_.tokens, g_, id, introducer_)) {
      case IntroducerWord::kKnown: return true;
      case IntroducerWord::kUnknownSet:
        code = Fail(kUnknownCharacterSet, g_);
        return true;
      case IntroducerWord::kNone: break;
    }
    return false;
  }

  int32_t Call(uint8_t code, bool known, bool& stop) {
    if (code == 51) s_.sequence_flag = 1;
    const bool hasCode = code != 0;
    TokenRange call{};
    call.first = g_;
    call.end = range_.end;
    uint8_t resultKind = 0;
    if (int32_t rc = ParseFunctionCall(s_, call, hasCode ? code : kStoredFunctionCode, resultKind); rc != kOk) return rc;
    g_ = call.end;
    introducer_ = 0;
    if (!known || !hasCode) return kOk;
    if (code >= 80 && code <= 90) range_.aggregate_seen = 1;
    if (g_ >= range_.end) return Fail(kExpectedOperator, g_ + 1);
    if (g_ == range_.end - 1) {
      stop = true;
      return kOk;
    }
    if (TokenIs(s_, g_ + 1, "COLLATE")) return CollateCallResult(code);
    if (!IsOperator(g_ + 1) && Id(g_ + 1) != token::kCloseParen) return Fail(kExpectedOperator, g_ + 1);
    return kOk;
  }

  // "COLLATE name" after a call gives its result that collation: the
  // call's step (still waiting on the operator stack, or the constant it
  // folded to, last in the queue) carries it to the tree builder.
  int32_t CollateCallResult(uint8_t code) {
    if (!InRange(g_ + 2)) return Fail(kExpectedExpression, g_ + 2);
    uint8_t id = 0;
    if (int32_t rc = LookUpCollationWord(*s_.parser, *s_.tokens, g_ + 2, id); rc != kOk) return rc;
    auto* waiting = static_cast<OperatorStep*>(s_.operators.GetTop());
    if (waiting != nullptr && waiting->entry.kind == kClassFunction && waiting->entry.code == code) {
      waiting->collation = id;
    } else if (auto* folded = static_cast<ExprStep*>(s_.postfix.GetTail()); folded != nullptr) {
      folded->collation = id;
    }
    g_ += 2;
    return kOk;
  }

  int32_t Operand() {
    TokenRange item = range_;
    item.first = g_;
    uint32_t offset = 0;
    const int32_t code = variableFlag_ != 0 && Id(g_) == token::kAt
                             ? ParseVariableOperand(s_, item, offset)
                             : ParseExpressionItem(s_, item, offset, introducer_);
    if (code != kOk) return code;
    g_ = item.first;
    introducer_ = 0;
    uint8_t collation = 0;
    if (int32_t rc = ReadCollate(offset, collation); rc != kOk) return rc;
    return QueueStep(s_, kStepOperand, offset, collation);
  }

  // "COLLATE name" after a column or a quoted string: a byte-for-byte
  // collation makes its texts compare by their bytes, a case-insensitive
  // one makes a byte-for-byte column's texts fold letter case.
  int32_t ReadCollate(uint32_t offset, uint8_t& collation) {
    if (!InRange(g_ + 1) || !TokenIs(s_, g_ + 1, "COLLATE")) return kOk;
    if (!InRange(g_ + 2)) return Fail(kExpectedExpression, g_ + 2);
    if (int32_t rc = ReadOperandCollate(s_, offset, g_ + 2, collation); rc != kOk) return rc;
    g_ += 2;
    return kOk;
  }

  int32_t OtherWord(bool& stop) {
    if (NamesColumnOrVariable(s_, g_)) return Operand();
    if (const uint8_t code = GetFunctionCode(s_, g_); code != 0) return Call(code, true, stop);
    if (range_.concatenation != 0 && s_.postfix.GetCount() > 0) {
      if (int32_t code = PushOperator(s_, MakeOperatorStep(kOpConcat)); code != kOk) return code;
    }
    return Operand();
  }

  int32_t variableFlag_;
  int32_t g_ = 0;
  uint8_t introducer_ = 0;
  int32_t betweensAwaitingAnd_ = 0;
  int32_t opens_ = 0;
  int32_t closes_ = 0;
};

// The heading of an expression is its text as written: the source from its
// first to its last token, cut to what the text buffer keeps.
void SetSourceText(ExprParseState& state, const TokenRange& range, int32_t keptLength) {
  const TokenList& list = *state.tokens;
  if (list.text == nullptr || range.end <= range.first) return;
  const int32_t start = list.offsets[range.first];
  const int32_t stop = list.offsets[range.end - 1] + list.lengths[range.end - 1];
  if (stop <= start || stop > list.end) return;
  state.text_length = keptLength;
  state.text[keptLength < kExpressionTextSize ? keptLength : kExpressionTextSize - 1] = '\0';
  AppendText(state, list.text + start, stop - start);
}

int32_t ParseRange(ExprParseState& state, TokenRange& range, int32_t variableFlag) {
  const bool lone = range.end - range.first == 1;
  const KeywordID first = TokenId(state, range.first);
  if ((GetOperatorKind(state, range.first) == kBinaryOperator || first == token::kCloseParen) &&
      !(lone && first == token::kStar)) {
    state.error_position = range.first;
    return kExpectedExpression;
  }
  range.aggregate_seen = 0;
  const int32_t keptLength = state.text_length;
  Walker walker(state, range, variableFlag);
  if (int32_t code = walker.Run(); code != kOk) return code;
  if (int32_t code = BuildExpressionTree(state); code != kOk) return code;
  if (CheckAggregateNesting(state, state.root)) return kInvalidFunctionType;
  if (!SetNameConstHeading(state, range, keptLength)) SetSourceText(state, range, keptLength);
  return kOk;
}

}  // namespace

int32_t ParseSqlExpression(ExprParseState& state, TokenRange& range, int32_t variableFlag) {
  if (state.arena == nullptr || state.parser == nullptr || state.tokens == nullptr) return kNullArgument;
  if (range.first == range.end) return kOk;
  if (range.first > range.end || range.first < 0 || range.end > state.tokens->count) {
    state.error_position = range.first;
    return kExpectedExpression;
  }
  NestingLevels level(*state.parser);
  if (!level.Open(1)) {
    state.error_position = range.first;
    return kExpectedExpression;
  }
  // Whatever looks ahead inside the range stops at its end.
  const int32_t outer_end = state.token_end;
  state.token_end = range.end;
  const int32_t code = ParseRange(state, range, variableFlag);
  state.token_end = outer_end;
  if (code != kOk) {
    // Nothing of a failed parse stays for the next range.
    state.operators.Clear();
    state.postfix.RemoveAll();
  }
  return code;
}

int32_t ParseInList(ExprParseState& state, TokenRange& inner) {
  const int32_t subquery_start =
      inner.first < inner.end ? SubqueryStart(TokenId(state, inner.first), inner.first) : -1;
  const bool subquery = subquery_start >= 0;
  const std::unique_ptr<ExprParseContext> held = NewNestedState<ExprParseContext>();
  if (held == nullptr) return kOutOfMemory;
  ExprParseContext& nested = *held;
  InitExpressionParser(&nested);
  PrepareNestedState(state, nested.state);
  int32_t code = kOk;
  if (subquery) {
    uint8_t quantifier = kSubqueryPlain;
    if (inner.first >= 3 && TokenIs(state, inner.first - 2, "ANY")) quantifier = kSubqueryAny;
    if (inner.first >= 3 && TokenIs(state, inner.first - 2, "ALL")) quantifier = kSubqueryAll;
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    uint32_t block = 0;
    code = ParseSubquery(state, subquery_start, inner.end, quantifier, block);
    if (code == kOk) code = NewRecord(state, kInListSubquerySize, place, offset);
    if (code == kOk) {
      StoreRecord(place, InListRecord{kInListSubquery, {}, 1});
      std::memcpy(place + sizeof(InListRecord), &block, sizeof block);
      code = QueueStep(state, kStepOperand, offset);
    }
    FreeExpressionParser(&nested);
    return code;
  }
  // Element boundaries: commas outside parentheses.
  int32_t depth = 0;
  uint32_t count = 1;
  for (int32_t i = inner.first; i < inner.end; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (id == token::kComma && depth == 0) ++count;
  }
  if (depth != 0) {
    FreeExpressionParser(&nested);
    state.error_position = inner.end;
    return kSelectConditionError;
  }
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  code = NewRecord(state, InListValuesSize(count), place, offset);
  if (code == kOk) {
    StoreRecord(place, InListRecord{kInListValues, {}, count});
    code = QueueStep(state, kStepOperand, offset);
  }
  int32_t start = inner.first;
  for (uint32_t j = 0; code == kOk && j < count; ++j) {
    int32_t stop = start;
    for (depth = 0; stop < inner.end; ++stop) {
      const KeywordID id = TokenId(state, stop);
      if (id == token::kOpenParen) ++depth;
      if (id == token::kCloseParen) --depth;
      if (id == token::kComma && depth == 0) break;
    }
    if (stop == start) {
      // An empty element has no value to stand for.
      state.error_position = start;
      code = kExpectedExpression;
      break;
    }
    TokenRange element{};
    element.first = start;
    element.end = stop;
    nested.state.text_length = 0;
    code = ParseSqlExpression(nested.state, element, 0);
    if (code != kOk) {
      state.error_position = nested.state.error_position;
      break;
    }
    if (nested.state.root == 0) {
      state.error_position = start;
      code = kExpectedExpression;
      break;
    }
    std::memcpy(place + sizeof(InListRecord) + 4 * j, &nested.state.root, sizeof(uint32_t));
    start = stop + 1;
  }
  FreeExpressionParser(&nested);
  return code;
}

}  // namespace trelun
