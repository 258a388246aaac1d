// The client's expression parser: the server's shunting-yard walk over a
// range of words, for the operands and operators the client reads.
#include <cstring>

#include "client/parser/expression_state.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/parse/function_words.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/nesting_limit.h"
#include "core/parse/operator_words.h"
#include "core/session/expression_class.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

// The function codes of the aggregates.
constexpr uint8_t kFirstAggregateCode = 80;
constexpr uint8_t kLastAggregateCode = 90;
// A BETWEEN entry's count once its AND is read: its upper bound is being read.
constexpr uint8_t kBetweenUpperBound = 1;
constexpr uint8_t kOpAnd = 40;
// The operand record of a lone "*" and its empty value.
constexpr uint32_t kAllColumnsOperandSize = 25;

// The logical operators after which NOT may stand.
bool AcceptsNotAfter(KeywordID id) {
  return id == keyword::kAnd || id == keyword::kOr || id == keyword::kXor || id == keyword::kNot ||
         id == token::kAndAnd || id == token::kConcatPipes;
}

class Walker {
 public:
  Walker(ExpressionState& state, int32_t first, int32_t end) : s_(state), first_(first), end_(end) {}

  int32_t Run() {
    for (g_ = first_; g_ < end_; ++g_) {
      if (int32_t rc = Step(); rc != kOk) return rc;
    }
    if (opens_ != closes_) return s_.Fail(kExpectedExpression, end_ - 1);
    while (s_.StackCount() > 0) {
      if (s_.Top()->kind == kMarkerClass) return s_.Fail(kExpectedExpression, end_ - 1);
      if (int32_t rc = PopReleased(end_ - 1); rc != kOk) return rc;
    }
    return kOk;
  }

 private:
  KeywordID Id(int32_t i) { return s_.Id(i); }

  int32_t Step() {
    const KeywordID id = Id(g_);
    if (id == token::kCloseParen) return CloseParen();
    if (id == token::kOpenParen) return OpenParen();
    if (id == token::kStar && end_ - first_ == 1) return AllColumns();
    if (const int32_t kind = s_.OperatorKind(g_); kind != kNoOperator) return Operator(kind);
    return Operand();
  }

  // A lone "*": every column of the block's tables.
  int32_t AllColumns() {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (AllocClientBytes(s_.Parser().Document(), kAllColumnsOperandSize, place, offset) != kOk) return kOutOfMemory;
    place[offsetof(OperandRecord, kind)] = static_cast<uint8_t>(OperandKind::kColumn);
    place[offsetof(OperandRecord, all_columns)] = 1;
    s_.Queue(kItemOperand, offset);
    return kOk;
  }

  int32_t CloseParen() {
    const bool last = g_ == end_ - 1;
    const bool notBetween = !last && Id(g_ + 1) == keyword::kNot && s_.WordIs(g_ + 2, "BETWEEN");
    if (!last && ((g_ > first_ && (s_.IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) ||
                  (s_.OperatorKind(g_ + 1) == kPrefixOperator && !notBetween))) {
      return s_.Fail(kExpectedExpression, g_);
    }
    ++closes_;
    if (s_.StackCount() == 0) return s_.Fail(kExpectedExpression, g_);
    while (s_.Top()->kind != kMarkerClass) {
      if (int32_t rc = PopReleased(g_); rc != kOk) return rc;
      if (s_.StackCount() == 0) return s_.Fail(kExpectedExpression, g_);
    }
    (void)s_.Pop();
    --s_.Parser().NestingDepth();
    return kOk;
  }

  int32_t OpenParen() {
    if (g_ == end_ - 1 || s_.OperatorKind(g_ + 1) == kBinaryOperator || Id(g_ + 1) == token::kCloseParen) {
      return s_.Fail(kExpectedExpression, g_);
    }
    if (s_.Parser().NestingDepth() >= kMaxNestingDepth) return s_.Fail(kExpectedExpression, g_);
    ++s_.Parser().NestingDepth();
    ++opens_;
    return s_.Push(kLeftParenthesisCode);
  }

  bool FollowerAllowed(KeywordID id, int32_t next) {
    if (next >= s_.WordCount()) return false;
    const KeywordID d = Id(next);
    if (d == token::kPlus || d == token::kMinus || d == token::kTilde || d == token::kBang || d == keyword::kExists) {
      return true;
    }
    if (d == keyword::kNot && AcceptsNotAfter(id)) return true;
    if (id == keyword::kNot && (d == keyword::kExists || d == keyword::kBetween)) return true;
    if (id == keyword::kIs && d == keyword::kNot) return true;
    return !s_.IsOperator(next) && d != token::kCloseParen;
  }

  int32_t Operator(int32_t kind) {
    const KeywordID id = Id(g_);
    if (!FollowerAllowed(id, g_ + 1)) return s_.Fail(kExpectedExpression, g_ + 1);
    if (g_ > first_) {
      const bool afterClose = Id(g_ - 1) == token::kCloseParen;
      if (kind == kPrefixOperator && afterClose && Id(g_ + 1) != keyword::kBetween) {
        return s_.Fail(kExpectedExpression, g_ - 1);
      }
      if (kind == kBinaryOperator && (s_.IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) {
        return s_.Fail(kExpectedExpression, g_ - 1);
      }
    }
    uint8_t code = ExpressionState::OperatorCode(id);
    if (code == 0) return s_.Fail(kExpectedOperator, g_);
    const bool prefixPosition = g_ == first_ || Id(g_ - 1) == token::kOpenParen || s_.IsOperator(g_ - 1);
    if ((code == kOpAdd || code == kOpSubtract) && prefixPosition) {
      code = code == kOpAdd ? kOpUnaryPlus : kOpUnaryMinus;
    }
    if (code == kOpBetween) ++betweensAwaitingAnd_;
    if (code == kOpIs) {
      if (int32_t rc = AdjustIs(code); rc != kOk) return rc;
    }
    if (code == kOpNot && s_.WordIs(g_ + 1, "IN")) {
      code = kOpNotIn;
      ++g_;
    } else if (code == kOpNot && s_.WordIs(g_ + 1, "LIKE")) {
      code = kOpNotLike;
      ++g_;
    }
    const bool negatedMatch = code == kOpNot && (s_.WordIs(g_ + 1, "REGEXP") || s_.WordIs(g_ + 1, "RLIKE"));
    if (negatedMatch) {
      code = function_code::kRegexp;
      ++g_;
    }
    if (!ReadsInExpression(code)) return s_.Fail(kUnderDevelopment, g_);
    const bool prefix = GetOperatorArity(code) == kArityOne && prefixPosition;
    OperatorEntry step{};
    SetOperatorPriority(&step, code);
    // REGEXP is a call of the text and the pattern; NOT REGEXP its sub-code 1.
    const bool match = code == function_code::kRegexp;
    if (int32_t rc = Place(step, prefix, match ? 2 : 0, match && negatedMatch ? 1 : 0); rc != kOk) return rc;
    if (code == kOpIn || code == kOpNotIn) return InList();
    return kOk;
  }

  // The operators of an expression: the value and bit operators, the
  // comparisons, IS, LIKE, REGEXP, IN, BETWEEN and the connectives (a
  // select item's truth value).
  static bool ReadsInExpression(uint8_t code) {
    return IsClientArithmetic(code) || IsClientBitOperator(code) || code == 39 || code == function_code::kRegexp ||
           (code >= 19 && code <= 25) || code == kOpLike || code == kOpIn || code == kOpNotIn || code == kOpNotLike ||
           code == kOpBetween || code == kOpIs || code == kOpIsNot || (code >= 40 && code <= 42) || code == 44;
  }

  static bool IsTruthWord(KeywordID id) {
    return id == keyword::kNull || id == keyword::kUnknown || id == keyword::kTrue || id == keyword::kFalse;
  }

  int32_t AdjustIs(uint8_t& code) {
    if (g_ + 1 >= end_) return s_.Fail(kExpectedOperator, g_ + 1);
    if (IsTruthWord(Id(g_ + 1))) return kOk;
    if (Id(g_ + 1) != keyword::kNot) return s_.Fail(kExpectedOperator, g_ + 1);
    code = kOpIsNot;
    ++g_;
    if (g_ + 1 >= end_) return s_.Fail(kExpectedOperator, end_);
    if (!IsTruthWord(Id(g_ + 1))) return s_.Fail(kExpectedOperator, g_ + 1);
    return kOk;
  }

  // Puts an operator on the stack, first moving to the queue the operators
  // it releases.
  int32_t Place(const OperatorEntry& step, bool prefix, uint8_t count, uint8_t subCode) {
    const OperatorEntry* top = s_.Top();
    if (prefix || top == nullptr || top->kind == kMarkerClass || step.priority > top->priority) {
      return s_.Push(step, count, subCode);
    }
    if (betweensAwaitingAnd_ > 0 && step.code == kOpAnd) {
      // The first AND after BETWEEN at this level of parentheses belongs
      // to it: the lower bound ends there.
      while (s_.StackCount() > 0 && s_.Top()->code != kOpBetween && s_.Top()->kind != kMarkerClass) s_.PopToQueue();
      if (s_.StackCount() > 0 && s_.Top()->code == kOpBetween) {
        s_.SetTopCount(kBetweenUpperBound);
        --betweensAwaitingAnd_;
        return kOk;
      }
    }
    while (s_.StackCount() > 0 && s_.Top()->priority >= step.priority) {
      // The upper bound is a predicate of its own: a BETWEEN b AND c LIKE d
      // and a BETWEEN b AND c NOT BETWEEN d AND e nest to the right.
      if (s_.Top()->code == kOpBetween && s_.TopCount() == kBetweenUpperBound && ReadsIntoBetweenUpperBound(step.code, Id(g_ + 1) == keyword::kBetween)) break;
      if (int32_t rc = PopReleased(g_); rc != kOk) return rc;
    }
    return s_.Push(step, count, subCode);
  }

  // Moves the top operator to the queue; a BETWEEN still reading its lower
  // bound cannot end there (a BETWEEN b = c AND d, a BETWEEN b).
  int32_t PopReleased(int32_t at) {
    if (s_.Top()->code == kOpBetween && s_.TopCount() != kBetweenUpperBound) return s_.Fail(kExpectedExpression, at);
    s_.PopToQueue();
    return kOk;
  }

  // IN ( list ): the list's record is the operator's right operand.
  int32_t InList() {
    if (g_ + 1 >= end_ || Id(g_ + 1) != token::kOpenParen) return s_.Fail(kExpectedExpression, g_ + 1);
    if (g_ + 2 >= end_) return s_.Fail(kExpectedExpression, g_ + 2);
    int32_t close = -1;
    for (int32_t i = g_ + 2, depth = 1; i < end_; ++i) {
      if (Id(i) == token::kOpenParen) ++depth;
      if (Id(i) == token::kCloseParen && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close < 0) return s_.Fail(kExpectedExpression, end_ - 1);
    if (int32_t rc = ParseClientInList(s_, g_ + 2, close); rc != kOk) return rc;
    g_ = close;
    return kOk;
  }

  int32_t Operand() {
    const KeywordID id = Id(g_);
    const bool word = id == token::kName || IsKeyword(id);
    if (id == keyword::kSelect || (id == keyword::kWith && g_ > first_ && Id(g_ - 1) == token::kOpenParen)) {
      return Subquery();
    }
    if (word && Id(g_ + 1) == token::kOpenParen) return Call();
    if (word && IsSequenceValue(s_, g_)) return Sequence();
    // The word of a function of no arguments alone is its call (PI, NOW),
    // unless a select item's alias takes its name; any other function word
    // alone is a column (user, day). The words of a syntax of their own are
    // not read by the client yet.
    if (word && CallsWithoutParentheses(FunctionCodeAt(s_, g_)) && !NamesAlias(g_)) {
      return IsBareCall(s_, g_) ? BareCall() : s_.Fail(kUnderDevelopment, g_);
    }
    if (IsOwnSyntaxWord(s_, g_)) return s_.Fail(kUnderDevelopment, g_);
    uint32_t offset = 0;
    int32_t last = g_;
    s_.sequenceQualifiers = true;
    const int32_t read = s_.ReadOperand(g_, end_, true, offset, last);
    s_.sequenceQualifiers = false;
    if (read != kOk) return read;
    g_ = last;
    s_.Queue(kItemOperand, offset);
    return kOk;
  }

  bool NamesAlias(int32_t i) {
    return s_.Parser().NamesSelectAlias(s_.Tokens().words[i], static_cast<size_t>(s_.Tokens().lengths[i]));
  }

  int32_t BareCall() {
    if (int32_t rc = ParseBareCall(s_, g_); rc != kOk) return rc;
    return AfterCall();
  }

  // The word after a call must go on with the expression.
  int32_t AfterCall() {
    if (g_ >= end_) return s_.Fail(kExpectedOperator, g_ + 1);
    if (g_ == end_ - 1) return kOk;
    if (s_.WordIs(g_ + 1, "COLLATE")) return s_.Fail(kUnderDevelopment, g_ + 1);
    if (!s_.IsOperator(g_ + 1) && Id(g_ + 1) != token::kCloseParen) return s_.Fail(kExpectedOperator, g_ + 1);
    return kOk;
  }

  // name.NEXTVAL, name.CURRVAL: a value, read before any column.
  int32_t Sequence() {
    int32_t last = g_;
    if (int32_t rc = ParseSequenceValue(s_, g_, last); rc != kOk) return rc;
    g_ = last;
    return kOk;
  }

  // ( SELECT ... ): the sub-query's value; its ")" closes the "(" next.
  int32_t Subquery() {
    uint32_t block = 0;
    int32_t close = 0;
    if (int32_t rc = ParseClientSubquery(s_, g_, first_, end_, kSubqueryPlain, block, close); rc != kOk) return rc;
    s_.Queue(kItemSubquery, block);
    g_ = close - 1;
    return kOk;
  }

  int32_t Call() {
    int32_t last = g_;
    const uint8_t code = FunctionCodeAt(s_, g_);
    if (int32_t rc = ParseClientCall(s_, g_, end_, true, last); rc != kOk) return rc;
    if (code >= kFirstAggregateCode && code <= kLastAggregateCode) s_.aggregateSeen = true;
    g_ = last;
    return AfterCall();
  }

  ExpressionState& s_;
  int32_t first_;
  int32_t end_;
  int32_t g_ = 0;
  int32_t opens_ = 0;
  int32_t closes_ = 0;
  int32_t betweensAwaitingAnd_ = 0;
};

// The opening parentheses of the walk that a failure left open.
class DepthGuard {
 public:
  explicit DepthGuard(ClientSqlParser& parser) : parser_(parser), start_(parser.NestingDepth()) {}
  ~DepthGuard() { parser_.NestingDepth() = start_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  ClientSqlParser& parser_;
  int32_t start_;
};

}  // namespace

int32_t ParseClientExpression(ExpressionState& state, int32_t first, int32_t end, uint32_t& root) {
  root = 0;
  if (first == end) return kOk;
  if (first > end || first < 0 || end > state.Tokens().count) return state.Fail(kExpectedExpression, first);
  DepthGuard guard(state.Parser());
  if (state.Parser().NestingDepth() >= kMaxNestingDepth) return state.Fail(kExpectedExpression, first);
  ++state.Parser().NestingDepth();
  const int32_t outerEnd = state.wordEnd;
  state.wordEnd = end;
  const KeywordID lead = state.Id(first);
  int32_t rc = kOk;
  if ((state.OperatorKind(first) == kBinaryOperator || lead == token::kCloseParen) &&
      !(end - first == 1 && lead == token::kStar)) {
    rc = state.Fail(kExpectedExpression, first);
  }
  if (rc == kOk) rc = Walker(state, first, end).Run();
  if (rc == kOk) rc = state.BuildTree(root);
  if (rc == kOk && HasNestedAggregate(state.Parser().Document(), root)) rc = kInvalidFunctionType;
  state.wordEnd = outerEnd;
  if (rc != kOk) state.Clear();
  return rc;
}

namespace {

// IN (SELECT ...): an IN record naming the sub-query's first block.
int32_t InSubquery(ExpressionState& state, int32_t select, int32_t end) {
  uint32_t block = 0;
  int32_t close = 0;
  if (int32_t rc = ParseClientSubquery(state, select, select - 1, end + 1, kSubqueryPlain, block, close); rc != kOk) {
    return rc;
  }
  uint8_t* place = nullptr;
  uint32_t list = 0;
  if (AllocClientBytes(state.Parser().Document(), kInListSubquerySize, place, list) != kOk) return kOutOfMemory;
  StoreRecord(place, InListRecord{kInListSubquery, {}, 1});
  std::memcpy(place + sizeof(InListRecord), &block, sizeof block);
  state.Queue(kItemOperand, list);
  return kOk;
}

}  // namespace

int32_t ParseClientInList(ExpressionState& state, int32_t first, int32_t end) {
  const KeywordID lead = first < end ? state.Id(first) : 0;
  if (lead == keyword::kSelect || lead == keyword::kWith) return InSubquery(state, first, end);
  int32_t depth = 0;
  uint32_t count = 1;
  for (int32_t i = first; i < end; ++i) {
    const KeywordID id = state.Id(i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (id == token::kComma && depth == 0) ++count;
  }
  if (depth != 0) return state.Fail(kSelectConditionError, end);
  uint8_t* place = nullptr;
  uint32_t list = 0;
  if (AllocClientBytes(state.Parser().Document(), InListValuesSize(count), place, list) != kOk) return kOutOfMemory;
  StoreRecord(place, InListRecord{kInListValues, {}, count});
  state.Queue(kItemOperand, list);
  ExpressionState element(state.Parser(), state.Tokens());
  int32_t start = first;
  for (uint32_t j = 0; j < count; ++j) {
    int32_t stop = start;
    for (depth = 0; stop < end; ++stop) {
      const KeywordID id = state.Id(stop);
      if (id == token::kOpenParen) ++depth;
      if (id == token::kCloseParen) --depth;
      if (id == token::kComma && depth == 0) break;
    }
    // An empty element has no value to stand for.
    if (stop == start) return state.Fail(kExpectedExpression, start);
    uint32_t root = 0;
    if (int32_t rc = ParseClientExpression(element, start, stop, root); rc != kOk) {
      return state.Fail(rc, element.errorPosition);
    }
    if (root == 0) return state.Fail(kExpectedExpression, start);
    // The document may have moved: its records are named by handle.
    place = state.Parser().RecordAt(list);
    std::memcpy(place + sizeof(InListRecord) + 4 * j, &root, sizeof root);
    start = stop + 1;
  }
  return kOk;
}

}  // namespace trelun::client
