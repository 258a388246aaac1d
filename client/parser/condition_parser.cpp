// The server's condition walk over a range of words: value operators and
// operands go to the postfix queue, each predicate takes its operand trees
// from there when it completes, and predicates and connectives go in
// postfix order to the condition queue, from which the tree is built.
#include "client/parser/condition_parser.h"

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "client/parser/expression_state.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/parse/function_words.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/nesting_limit.h"
#include "core/parse/operator_words.h"
#include "core/session/condition_codes.h"
#include "core/session/condition_folding.h"
#include "core/session/expression_class.h"
#include "core/session/insert_records.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

constexpr uint8_t kClassInList = 6;
constexpr uint8_t kOpEquals = 20;
constexpr uint8_t kOpPriorLeft = 32;   // PRIOR a = b, while parsing
constexpr uint8_t kOpPriorRight = 33;  // a = PRIOR b, while parsing
constexpr uint8_t kOpBang = 39;
constexpr uint8_t kOpExists = 10;
constexpr uint8_t kOpNotExists = 11;
constexpr uint8_t kOpRegexp = 228;
constexpr uint8_t kOuterNone = 1;
constexpr uint8_t kOuterRight = 2;
constexpr uint8_t kOuterLeft = 3;
// Byte of an ExprNodeRecord root that carries the (+) mark of its operand.
constexpr size_t kOuterMarkByte = 4;
constexpr uint8_t kEntryPredicate = 0;
constexpr uint8_t kEntryConnective = 1;
constexpr uint8_t kEntryNode = 1;

// The operators the client reads in a condition: arithmetic and bits, the
// comparisons and PRIOR, LIKE, REGEXP, IN, BETWEEN, IS and the
// connectives.
bool ClientReads(uint8_t code) {
  return IsClientArithmetic(code) || IsClientBitOperator(code) || code == kOpBang || code == kOpRegexp ||
         code == kOpPriorLeft || code == kOpPriorRight || (code >= 19 && code <= 25) || code == kOpLike ||
         code == kOpIn || code == kOpNotIn || code == kOpNotLike || code == kOpBetween || code == kOpIs ||
         code == kOpIsNot || (code >= 40 && code <= 42) || code == 44 || code == kOpExists || code == kOpNotExists;
}

bool IsExists(uint8_t code) { return code == kOpExists || code == kOpNotExists; }

bool IsValueClass(uint8_t kind) { return kind == kValueClass || kind == 4 || kind == 5; }

struct Entry {
  uint8_t kind;
  uint32_t value;
};

class ConditionWalker {
 public:
  ConditionWalker(ExpressionState& state, int32_t first, int32_t end, bool aggregates)
      : s_(state), first_(first), end_(end), aggregates_(aggregates) {}

  int32_t Run(uint32_t& root) {
    if (s_.OperatorKind(first_) == kBinaryOperator || Id(first_) == token::kCloseParen) {
      return s_.Fail(kSelectConditionError, first_);
    }
    for (g_ = first_; g_ < end_; ++g_) {
      if (int32_t rc = Step(); rc != kOk) return rc;
    }
    if (opens_ != closes_) return s_.Fail(kSelectSyntaxError, end_ - 1);
    while (s_.StackCount() > 0) {
      if (s_.Top()->kind == kMarkerClass) return s_.Fail(kSelectSyntaxError, end_ - 1);
      if (int32_t rc = PopConditionOperator(); rc != kOk) return rc;
    }
    if (s_.Queued() > 0) {
      if (int32_t rc = EmitExpressionPredicate(); rc != kOk) return rc;
    }
    if (predicatePending_ || betweenPending_) return s_.Fail(kSelectConditionError, end_ - 1);
    if (int32_t rc = BuildConditionTree(root); rc != kOk) return rc;
    if (constant_ && !function_ && root != 0 && ConstantConditionFoldable(Document(), root)) {
      CTrelunBufferPool pool;
      // The client has no function table: a call is never folded here.
      return FoldConstantConditionTree(Document(), pool, root, nullptr);
    }
    return kOk;
  }

 private:
  KeywordID Id(int32_t i) { return s_.Id(i); }
  bool InRange(int32_t i) const { return i >= first_ && i < end_; }
  CBaseBson& Document() { return s_.Parser().Document(); }
  uint8_t* At(uint32_t handle) { return s_.Parser().RecordAt(handle); }

  int32_t MatchingClose(int32_t from) {
    int32_t depth = 1;
    for (int32_t i = from; i < end_; ++i) {
      if (Id(i) == token::kOpenParen) ++depth;
      if (Id(i) == token::kCloseParen && --depth == 0) return i;
    }
    return -1;
  }

  int32_t Step() {
    const KeywordID id = Id(g_);
    if (id == token::kCloseParen) return CloseParen();
    if (id == token::kOpenParen && s_.IsOuterJoinMark(g_) && InRange(g_ + 2)) {
      outerMark_ = 1;
      g_ += 2;
      return kOk;
    }
    if (id == token::kOpenParen) return OpenParen();
    if (const int32_t kind = s_.OperatorKind(g_); kind != kNoOperator) return Operator(kind);
    return NonOperator(id);
  }

  int32_t CloseParen() {
    if (g_ > first_ && (s_.IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) {
      return s_.Fail(kSelectConditionError, g_ - 1);
    }
    if (InRange(g_ + 1) && s_.OperatorKind(g_ + 1) == kPrefixOperator && Id(g_ + 1) != keyword::kNot) {
      return s_.Fail(kSelectConditionError, g_ + 1);
    }
    ++closes_;
    for (;;) {
      const OperatorEntry* top = s_.Top();
      if (top == nullptr) return s_.Fail(kSelectConditionError, g_);
      if (top->kind == kMarkerClass) break;
      if (int32_t rc = PopConditionOperator(); rc != kOk) return rc;
    }
    (void)s_.Pop();
    --s_.Parser().NestingDepth();
    return kOk;
  }

  bool IsSign(int32_t at) {
    const uint8_t code = ExpressionState::OperatorCode(Id(at));
    return code == 1 || code == 2;
  }

  int32_t OpenParen() {
    if (InRange(g_ + 1) && ((s_.OperatorKind(g_ + 1) == kBinaryOperator && !IsSign(g_ + 1)) ||
                            Id(g_ + 1) == token::kCloseParen)) {
      return s_.Fail(kSelectConditionError, g_);
    }
    if (s_.Parser().NestingDepth() >= kMaxNestingDepth) return s_.Fail(kExpectedExpression, g_);
    ++s_.Parser().NestingDepth();
    ++opens_;
    return s_.Push(kLeftParenthesisCode);
  }

  int32_t NonOperator(KeywordID id) {
    const bool word = id == token::kName || IsKeyword(id);
    if (id == keyword::kAll || id == keyword::kAny) return Quantifier(id == keyword::kAll ? kSubqueryAll : kSubqueryAny);
    // SOME is ANY; as a plain name it may still call a function.
    if (s_.WordIs(g_, "SOME") && InRange(g_ + 2) && Id(g_ + 1) == token::kOpenParen &&
        (Id(g_ + 2) == keyword::kSelect || Id(g_ + 2) == keyword::kWith)) {
      return Quantifier(kSubqueryAny);
    }
    if (word && InRange(g_ + 1) && Id(g_ + 1) == token::kOpenParen) return Call();
    if (word && IsSequenceValue(s_, g_) && InRange(g_ + 2)) return Sequence();
    if (id == keyword::kSelect || (id == keyword::kWith && InRange(g_ - 1) && Id(g_ - 1) == token::kOpenParen)) {
      return Subquery();
    }
    // CURRENT_DATE, CURRENT_TIMESTAMP and the like are calls without "("
    // here too, unless a select item's alias takes the name; any other
    // function word alone is a column. The words of a syntax of their own
    // are not read by the client yet.
    if (word && Id(g_ + 1) != token::kOpenParen && Id(g_ + 1) != token::kDot &&
        IsBareCallWordText(s_.Tokens().words[g_], static_cast<int32_t>(s_.Tokens().lengths[g_])) &&
        !s_.Parser().NamesSelectAlias(s_.Tokens().words[g_], s_.Tokens().lengths[g_]) && IsBareCall(s_, g_)) {
      return BareCall();
    }
    if (IsOwnSyntaxWord(s_, g_)) return s_.Fail(kUnderDevelopment, g_);
    uint32_t offset = 0;
    int32_t last = g_;
    if (int32_t rc = s_.ReadOperand(g_, end_, true, offset, last); rc != kOk) return rc;
    g_ = last;
    const OperandRecord operand = LoadRecord<OperandRecord>(At(offset));
    if (operand.kind != static_cast<uint8_t>(OperandKind::kLiteral)) constant_ = false;
    s_.Queue(operand.column_number == kJsonDocumentColumn ? kItemJsonDocument : kItemOperand, offset);
    return kOk;
  }

  // ALL, ANY or SOME before "( SELECT ... )": the comparison holds for
  // every row of the sub-query, or for one. The word marks the sub-query
  // that follows; its "(" is read next.
  int32_t Quantifier(uint8_t quantifier) {
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return s_.Fail(kSelectSyntaxError, g_ + 1);
    if (!InRange(g_ + 2)) return s_.Fail(kSelectSyntaxError, g_ + 2);
    if (Id(g_ + 2) != keyword::kSelect && Id(g_ + 2) != keyword::kWith) return s_.Fail(kSelectConditionError, g_ + 2);
    quantifier_ = quantifier;
    return kOk;
  }

  // ( SELECT ... ): the sub-query's value; its ")" closes the "(" next.
  int32_t Subquery() {
    uint32_t block = 0;
    int32_t close = 0;
    const uint8_t quantifier = quantifier_;
    quantifier_ = kSubqueryPlain;
    if (int32_t rc = ParseClientSubquery(s_, g_, first_, end_, quantifier, block, close); rc != kOk) return rc;
    constant_ = false;
    s_.Queue(kItemSubquery, block);
    g_ = close - 1;
    return kOk;
  }

  // name.NEXTVAL, name.CURRVAL: a value that changes from call to call,
  // followed as a call is.
  int32_t Sequence() {
    function_ = true;
    const int32_t at = g_;
    int32_t last = g_;
    if (int32_t rc = ParseSequenceValue(s_, g_, last); rc != kOk) return rc;
    g_ = last;
    return AfterCall(at);
  }

  int32_t BareCall() {
    function_ = true;
    if (int32_t rc = ParseBareCall(s_, g_); rc != kOk) return rc;
    return AfterCall(g_);
  }

  // The word after a call (begun at word `at`) must go on with the condition.
  int32_t AfterCall(int32_t at) {
    if (g_ + 1 < end_ && !s_.IsOperator(g_ + 1) && Id(g_ + 1) != token::kCloseParen && !s_.IsOuterJoinMark(g_ + 1)) {
      return s_.Fail(kExpectedOperator, at);
    }
    return kOk;
  }

  int32_t Call() {
    // A call is never folded while the statement is parsed: the client
    // has no function table (the server's binder folds it).
    function_ = true;
    const int32_t at = g_;
    int32_t last = g_;
    if (int32_t rc = ParseClientCall(s_, g_, end_, aggregates_, last); rc != kOk) return rc;
    g_ = last;
    return AfterCall(at);
  }

  int32_t Operator(int32_t kind) {
    const KeywordID id = Id(g_);
    const bool signFollows = InRange(g_ + 1) && kind == kBinaryOperator && IsSign(g_ + 1);
    if (!InRange(g_ + 1) || (s_.OperatorKind(g_ + 1) == kBinaryOperator && !signFollows) ||
        Id(g_ + 1) == token::kCloseParen) {
      return s_.Fail(kSelectConditionError, g_);
    }
    if (kind == kPrefixOperator && g_ > first_ && Id(g_ - 1) == token::kCloseParen && Id(g_ + 1) != keyword::kBetween) {
      return s_.Fail(kSelectConditionError, g_);
    }
    if (kind == kPriorOperator) {
      // PRIOR a = b: in CONNECT BY only.
      if (g_ == 0 || Id(g_ - 1) != keyword::kBy) return s_.Fail(kSelectConditionError, g_);
      priorBefore_ = true;
      return kOk;
    }
    uint8_t w = ExpressionState::OperatorCode(id);
    if (w == 0) return s_.Fail(kExpectedOperator, g_);
    if (priorBefore_) {
      if (w != kOpEquals) return s_.Fail(kExpectedOperator, g_);
      w = kOpPriorLeft;
      priorBefore_ = false;
    }
    if ((w == 1 || w == 2) && (g_ == first_ || Id(g_ - 1) == token::kOpenParen || s_.IsOperator(g_ - 1))) {
      w = w == 1 ? kOpUnaryPlus : kOpUnaryMinus;
    }
    if (w == kOpEquals && Id(g_ + 1) == keyword::kPrior) {
      if (priorAfter_) return s_.Fail(kExpectedOperator, g_);
      priorAfter_ = true;
      ++g_;
      w = kOpPriorRight;
    }
    bool negatedMatch = false;
    if (w == kOpIs) {
      if (int32_t rc = AdjustIs(w); rc != kOk) return rc;
    }
    if (w == kOpNot) {
      if (s_.WordIs(g_ + 1, "IN")) w = kOpNotIn;
      if (s_.WordIs(g_ + 1, "LIKE")) w = kOpNotLike;
      if (s_.WordIs(g_ + 1, "EXISTS")) w = kOpNotExists;
      if (s_.WordIs(g_ + 1, "REGEXP") || s_.WordIs(g_ + 1, "RLIKE")) {
        w = kOpRegexp;
        negatedMatch = true;
      }
      if (w != kOpNot) ++g_;
    }
    if (!ClientReads(w)) return s_.Fail(kUnderDevelopment, g_);
    OperatorEntry step{};
    // The PRIOR forms of "=" are predicates of the equality's precedence.
    SetOperatorPriority(&step, w == kOpPriorLeft || w == kOpPriorRight ? kOpEquals : w);
    step.code = w;
    if ((step.kind == kPredicateClass || step.kind == kConnectiveClass) && opens_ > closes_ && InsideValue()) {
      step.kind = kValueClass;
    }
    // REGEXP is an operator of the comparisons' precedence that the tree
    // builder makes a call of the text and the pattern.
    if (w == kOpRegexp) {
      matchCount_ = 2;
      matchSubCode_ = negatedMatch ? 1 : 0;
    }
    if (int32_t rc = Place(step); rc != kOk) return rc;
    if (w == kOpIn || w == kOpNotIn) return InOperand();
    return kOk;
  }

  static bool IsTruthWord(KeywordID id) {
    return id == keyword::kNull || id == keyword::kUnknown || id == keyword::kTrue || id == keyword::kFalse;
  }

  int32_t AdjustIs(uint8_t& w) {
    if (!InRange(g_ + 1)) return s_.Fail(kExpectedOperator, g_);
    if (IsTruthWord(Id(g_ + 1))) return kOk;
    if (Id(g_ + 1) != keyword::kNot) return s_.Fail(kExpectedOperator, g_ + 1);
    if (!InRange(g_ + 2)) return s_.Fail(kExpectedOperator, g_ + 1);
    if (!IsTruthWord(Id(g_ + 2))) return s_.Fail(kExpectedOperator, g_ + 2);
    w = kOpIsNot;
    ++g_;
    return kOk;
  }

  // Whether a comparison or connective inside parentheses is an operand of
  // a value operator outside them (x + (a = b)).
  bool InsideValue() {
    int32_t i = s_.StackCount() - 1;
    for (; i >= 0; --i) {
      const OperatorEntry& step = s_.StackAt(i);
      if (step.kind == kMarkerClass) break;
      if (step.kind == kPredicateClass || step.kind == kConnectiveClass) return false;
    }
    for (; i >= 0; --i) {
      const OperatorEntry& step = s_.StackAt(i);
      if (step.kind == kMarkerClass) continue;
      if (IsExists(step.code)) return false;
      return IsValueClass(step.kind);
    }
    return false;
  }

  int32_t Place(const OperatorEntry& step) {
    const OperatorEntry* top = s_.Top();
    // EXISTS (...) + 1: the truth of a predicate is the left operand of a
    // value, which the condition grammar has no form for.
    const bool predicateLeft = (top != nullptr && IsExists(top->code)) ||
                               (s_.Queued() == 0 && GetOperatorArity(step.code) != kArityOne &&
                                (top == nullptr || top->kind != 4));
    if (predicateLeft && IsValueClass(step.kind)) return s_.Fail(kSelectConditionError, g_);
    if (top == nullptr || top->kind == kMarkerClass || top->priority < step.priority ||
        (GetOperatorArity(step.code) == kArityOne && step.kind != kPredicateClass)) {
      return PushConditionOperator(step);
    }
    if (betweenPending_ && step.code == kConnectiveAnd) {
      while (s_.StackCount() > 0 && s_.Top()->code != kOpBetween) {
        if (int32_t rc = PopConditionOperator(); rc != kOk) return rc;
      }
      return PushConditionOperator(step);
    }
    while (s_.StackCount() > 0) {
      top = s_.Top();
      if (top->kind == kMarkerClass || top->priority < step.priority) break;
      if (int32_t rc = PopConditionOperator(); rc != kOk) return rc;
    }
    return PushConditionOperator(step);
  }

  int32_t InOperand() {
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return s_.Fail(kExpectedExpression, g_ + 1);
    if (!InRange(g_ + 2)) return s_.Fail(kExpectedExpression, g_ + 2);
    const int32_t close = MatchingClose(g_ + 2);
    if (close < 0) return s_.Fail(kExpectedExpression, end_ - 1);
    if (close == g_ + 2) return s_.Fail(kExpectedExpression, close);
    if (Id(g_ + 2) == keyword::kSelect || Id(g_ + 2) == keyword::kWith) constant_ = false;
    if (int32_t rc = ParseClientInList(s_, g_ + 2, close); rc != kOk) return rc;
    // The list went to the postfix queue, which the left operand has left
    // empty: it is the predicate's right operand.
    if (s_.Queued() == 0) return s_.Fail(kExpectedExpression, g_ + 2);
    offsets_.push_back(s_.TakeFirst().value);
    g_ = close;
    return kOk;
  }

  // The tree of the queued items, marked with its (+); 0 for none.
  int32_t TakeTree(uint32_t& root) {
    root = 0;
    if (s_.Queued() == 0) return kOk;
    if (int32_t rc = s_.BuildTree(root); rc != kOk) return rc;
    if (HasNestedAggregate(Document(), root)) return kInvalidFunctionType;
    if (uint8_t* place = At(root); place != nullptr) place[kOuterMarkByte] = static_cast<uint8_t>(outerMark_);
    outerMark_ = 0;
    return kOk;
  }

  int32_t PushConditionOperator(const OperatorEntry& step) {
    if (step.kind == kPredicateClass) {
      if (predicatePending_) return s_.Fail(kSelectConditionError, g_);
      predicatePending_ = true;
      if (IsExists(step.code)) {
        // EXISTS has no left operand.
        if (s_.Queued() != 0) return s_.Fail(kSelectConditionError, g_);
        offsets_.push_back(0);
      } else {
        if (step.code == kOpBetween) betweenPending_ = true;
        uint32_t left = 0;
        if (int32_t rc = TakeTree(left); rc != kOk) return rc;
        if (left == 0) return s_.Fail(kSelectConditionError, g_);
        offsets_.push_back(left);
      }
    } else if (step.code == kConnectiveAnd && betweenPending_) {
      betweenPending_ = false;
      betweenLowerSeen_ = true;
      uint32_t lower = 0;
      if (int32_t rc = TakeTree(lower); rc != kOk) return rc;
      if (lower == 0) return s_.Fail(kSelectConditionError, g_);
      offsets_.push_back(lower);
      return kOk;
    } else if (step.kind == kConnectiveClass && step.code != kOpNot && s_.Queued() > 0) {
      if (int32_t rc = EmitExpressionPredicate(); rc != kOk) return rc;
    }
    const uint8_t count = step.code == kOpRegexp ? matchCount_ : 0;
    return s_.Push(step, count, step.code == kOpRegexp ? matchSubCode_ : 0);
  }

  int32_t PopConditionOperator() {
    const OperatorEntry step = *s_.Top();
    if (step.kind == kPredicateClass) {
      (void)s_.Pop();
      return EmitPredicate(step.code);
    }
    if (step.kind == kConnectiveClass) {
      (void)s_.Pop();
      if (s_.Queued() > 0) {
        if (int32_t rc = EmitExpressionPredicate(); rc != kOk) return rc;
      }
      items_.push_back({kEntryConnective, step.code});
      return kOk;
    }
    s_.PopToQueue();
    return kOk;
  }

  uint32_t TakeOperand() {
    const uint32_t handle = offsets_.front();
    offsets_.pop_front();
    return handle;
  }

  uint8_t ClassOf(uint32_t root) { return GetExpressionClass(Document(), root); }

  int32_t EmitPredicate(uint8_t code) {
    predicatePending_ = false;
    ConditionPredicate p{};
    p.code = code;
    if (code == kOpIn || code == kOpNotIn) {
      if (offsets_.size() != 2) return s_.Fail(kSelectConditionError, g_ - 1);
      p.left = TakeOperand();
      p.right = TakeOperand();
      p.left_class = ClassOf(p.left);
      p.right_class = kClassInList;
    } else if (code == kOpBetween) {
      betweenPending_ = false;
      if (!betweenLowerSeen_ || offsets_.size() != 2) return s_.Fail(kSelectConditionError, g_ - 1);
      betweenLowerSeen_ = false;
      p.left = TakeOperand();
      p.right = TakeOperand();
      if (int32_t rc = TakeTree(p.third); rc != kOk) return rc;
      if (p.third == 0) return s_.Fail(kSelectConditionError, g_ - 1);
      p.left_class = ClassOf(p.left);
      p.right_class = ClassOf(p.right);
      p.third_class = ClassOf(p.third);
    } else {
      if (offsets_.size() != 1) return s_.Fail(kSelectConditionError, g_ - 1);
      p.left = TakeOperand();
      if (IsExists(code) && s_.Queued() == 0) return s_.Fail(kSelectConditionError, g_ - 1);
      if (int32_t rc = TakeTree(p.right); rc != kOk) return rc;
      if (!IsExists(code) && p.right == 0) return s_.Fail(kSelectConditionError, g_ - 1);
      const bool prior = code == kOpPriorLeft || code == kOpPriorRight;
      if (prior) {
        if (int32_t rc = SettlePrior(p); rc != kOk) return rc;
      }
      p.left_class = p.left == 0 ? kClassNone : ClassOf(p.left);
      p.right_class = ClassOf(p.right);
      if (code != kOpPriorRight) {
        if (int32_t rc = SetOuterSide(p); rc != kOk) return rc;
      }
      if (prior) p.code = kPredicatePrior;
    }
    return StorePredicate(p);
  }

  // PRIOR equalities join two plain columns of different names; the one
  // PRIOR names goes left.
  int32_t SettlePrior(ConditionPredicate& p) {
    const char* left = LoneName(p.left);
    const char* right = LoneName(p.right);
    if (left == nullptr || right == nullptr || std::strcmp(left, right) == 0) {
      return s_.Fail(kSelectConditionError, g_ - 1);
    }
    if (p.code == kOpPriorRight) std::swap(p.left, p.right);
    return kOk;
  }

  // The name of a tree that is one operand, else null.
  const char* LoneName(uint32_t root) {
    const uint8_t* place = At(root);
    if (place == nullptr) return nullptr;
    const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(place);
    if (node.op != 0 || node.left_kind != kOperandIsValue || node.right_kind != kNoRightOperand) return nullptr;
    const uint8_t* operand = At(node.left);
    if (operand == nullptr || LoadRecord<OperandRecord>(operand).length <= 0) return nullptr;
    return reinterpret_cast<const char*>(operand + sizeof(OperandRecord));
  }

  int32_t SetOuterSide(ConditionPredicate& p) {
    const bool left = Marked(p.left);
    const bool right = Marked(p.right);
    // (+) on both sides joins nothing.
    if (left && right) return s_.Fail(kUnderDevelopment, g_ - 1);
    p.outer_side = left ? kOuterLeft : right ? kOuterRight : kOuterNone;
    return kOk;
  }

  bool Marked(uint32_t root) {
    const uint8_t* place = root == 0 ? nullptr : At(root);
    return place != nullptr && place[kOuterMarkByte] != 0;
  }

  int32_t EmitExpressionPredicate() {
    ConditionPredicate p{};
    if (int32_t rc = TakeTree(p.left); rc != kOk) return rc;
    p.left_class = ClassOf(p.left);
    return StorePredicate(p);
  }

  int32_t StorePredicate(const ConditionPredicate& p) {
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (AllocClientBytes(Document(), sizeof p, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, p);
    items_.push_back({kEntryPredicate, offset});
    return kOk;
  }

  int32_t Negate(const Entry& e) {
    uint8_t* place = At(e.value);
    if (place == nullptr) return kLogicStackIncorrect;
    place[e.kind == kEntryNode ? offsetof(CondNodeRecord, negation) : offsetof(ConditionPredicate, negation)] ^= 1;
    return kOk;
  }

  int32_t WriteCondNode(const CondNodeRecord& node, uint32_t& offset) {
    uint8_t* place = nullptr;
    if (AllocClientBytes(Document(), sizeof node, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, node);
    return kOk;
  }

  int32_t BuildConditionTree(uint32_t& root) {
    root = 0;
    std::vector<Entry> stack;
    for (const Entry& e : items_) {
      if (e.kind == kEntryPredicate) {
        stack.push_back(e);
        continue;
      }
      if (e.value == kOpNot || e.value == kOpBang) {
        if (stack.empty()) return kLogicStackIncorrect;
        if (int32_t rc = Negate(stack.back()); rc != kOk) return rc;
        continue;
      }
      if (stack.size() < 2) return kLogicStackIncorrect;
      const Entry right = stack.back();
      stack.pop_back();
      const Entry left = stack.back();
      stack.pop_back();
      uint32_t offset = 0;
      const CondNodeRecord node{left.kind, right.kind, 0, static_cast<uint8_t>(e.value), left.value, right.value};
      if (int32_t rc = WriteCondNode(node, offset); rc != kOk) return rc;
      stack.push_back({kEntryNode, offset});
    }
    items_.clear();
    if (stack.empty()) return kOk;
    if (stack.size() != 1) return kLogicStackIncorrect;
    if (stack.back().kind == kEntryNode) {
      root = stack.back().value;
      return kOk;
    }
    return WriteCondNode(CondNodeRecord{0, kNoRightOperand, 0, 0, stack.back().value, 0}, root);
  }

  ExpressionState& s_;
  int32_t first_;
  int32_t end_;
  bool aggregates_;
  int32_t g_ = 0;
  int32_t opens_ = 0;
  int32_t closes_ = 0;
  bool constant_ = true;
  uint8_t quantifier_ = kSubqueryPlain;  // of the sub-query next: ALL or ANY before it
  bool function_ = false;
  int32_t outerMark_ = 0;
  bool predicatePending_ = false;
  bool priorBefore_ = false;
  bool priorAfter_ = false;
  uint8_t matchCount_ = 0;
  uint8_t matchSubCode_ = 0;
  bool betweenPending_ = false;
  bool betweenLowerSeen_ = false;
  std::deque<uint32_t> offsets_;
  std::vector<Entry> items_;
};

// The parentheses around the whole range, as the server strips them:
// "((a = 1))" is read as "a = 1"; 1 for a "(" never closed.
int32_t StripParentheses(ExpressionState& s, int32_t& first, int32_t& end) {
  int32_t leading = 0;
  while (first + leading < end && s.Id(first + leading) == token::kOpenParen) ++leading;
  if (leading == 0) return 0;
  int32_t trailing = end;
  while (trailing > first + leading && s.Id(trailing - 1) == token::kCloseParen) --trailing;
  int32_t depth = leading;
  int32_t lowest = leading;
  int32_t stripped = 0;
  int32_t innermost = end;
  for (int32_t i = first + leading; i < end && depth > 0; ++i) {
    const KeywordID id = s.Id(i);
    if (id == token::kOpenParen) ++depth;
    if (id != token::kCloseParen || --depth >= lowest) continue;
    lowest = depth;
    if (i >= trailing) {
      if (stripped == 0) innermost = i;
      ++stripped;
    }
  }
  if (depth > 0) return 1;
  first += stripped;
  end = innermost;
  return 0;
}

}  // namespace

int32_t ParseClientCondition(ClientSqlParser& parser, TokenList& tokens, ConditionRange range, uint32_t& root) {
  root = 0;
  ExpressionState state(parser, tokens);
  if (range.first < 0 || range.end > tokens.count || range.first >= range.end) {
    return parser.Fail(kSelectConditionError, range.first);
  }
  const int32_t depth = parser.NestingDepth();
  int32_t rc = kOk;
  const int32_t outer = range.first;
  if (depth >= kMaxNestingDepth) {
    rc = state.Fail(kExpectedExpression, range.first);
  } else if (state.Id(range.first) == token::kOpenParen) {
    if (StripParentheses(state, range.first, range.end) != 0) {
      rc = state.Fail(kSelectConditionError, range.first);
    } else if (depth + 1 + (range.first - outer) > kMaxNestingDepth) {
      // The parentheses stripped are levels like any others.
      rc = state.Fail(kExpectedExpression, outer + kMaxNestingDepth - depth - 1);
    }
  }
  parser.NestingDepth() = depth + 1 + (range.first - outer);
  if (rc == kOk) rc = ConditionWalker(state, range.first, range.end, range.aggregatesAllowed).Run(root);
  parser.NestingDepth() = depth;
  if (rc != kOk) {
    root = 0;
    return parser.Fail(rc, state.errorPosition);
  }
  return kOk;
}

}  // namespace trelun::client
