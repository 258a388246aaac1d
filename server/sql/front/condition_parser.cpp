/*
 * Reads the tokens of a condition into a condition tree by operator precedence. Operators wait on
 * the stack s_.operators while the values between them collect in s_.postfix. A predicate operator
 * turns the queued values into its left operand when it is pushed and takes its right operand when
 * it is popped; predicates and connectives then become entries in postfix order, from which
 * BuildConditionTree makes the tree. When this grammar refuses the range with
 * kSelectConditionError, ParseCondition clears the shared state and reads the same range again as
 * one expression.
 */
#include "server/sql/front/charset_introducer.h"
#include "server/sql/front/condition_parser.h"

#include <cstring>
#include <utility>

#include "core/catalog_base/column_collation.h"
#include "core/common/result_codes.h"
#include "core/parse/function_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/operator_codes.h"
#include "core/parse/sequence_value_words.h"
#include "core/session/condition_codes.h"
#include "core/session/expression_class.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/collation_ids.h"
#include "server/sql/front/charset_words.h"
#include "server/sql/front/clause_parentheses.h"
#include "server/sql/front/condition_queue.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/nesting_depth.h"
#include "server/sql/front/operand_collate.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/range_walker.h"
#include "server/sql/front/row_word.h"

namespace trelun {
namespace {

// Kinds of a stacked operator, which decide what popping it does: a value operator moves to the
// expression queue, a predicate collects its operands into a record, and a connective becomes an
// entry of its own.
constexpr uint8_t kClassValue = 1;
constexpr uint8_t kClassPredicate = 2;
constexpr uint8_t kClassConnective = 3;
constexpr uint8_t kClassBit = 5;

// BINARY travels to the next operand in the same byte as a character set's number, so this value
// tells the operator apart from an introducer.
constexpr uint8_t kIntroducerBinary = 9;
// _binary'..': a literal of the binary set, as that set's number.
constexpr uint8_t kIntroducerBinarySet = 63;
// An operand record with this column number is queued as a JSON document step instead of a plain
// operand.
constexpr uint8_t kJsonDocumentColumn = 254;

// The words that may follow IS or IS NOT in a condition; AdjustIs refuses any other.
bool IsTruthWord(ExprParseState& state, int32_t index) {
  const KeywordID id = TokenId(state, index);
  return id == keyword::kNull || id == keyword::kUnknown || id == keyword::kTrue || id == keyword::kFalse;
}

bool IsValueClass(uint8_t kind) { return kind == kClassValue || kind == kClassFunction || kind == kClassBit; }

// One walk over one range. The handlers called from Step leave g_ on the last token they consumed,
// since the loop in Run moves to the next one; a handler that stopped one token further would skip
// a word.
class ConditionWalker : private RangeWalker {
 public:
  ConditionWalker(ExprParseContext& context, TokenRange& range) : RangeWalker(context.state, range), c_(context) {}

  int32_t Run() {
    if (GetOperatorKind(s_, range_.first) == kBinaryOperator || Id(range_.first) == token::kCloseParen) {
      return Fail(kSelectConditionError, range_.first);
    }
    for (g_ = range_.first; g_ < range_.end; ++g_) {
      if (int32_t code = Step(); code != kOk) return code;
    }
    // What is missing at the end is missing at the word after the range.
    if (opens_ != closes_) return Fail(kSelectSyntaxError, range_.end);
    // What is still stacked is popped from the top down, so the operators nested deepest get their
    // operands before those that wait for their result.
    while (s_.operators.Count() > 0) {
      if (TopOperator(s_)->entry.kind == kClassMarker) return Fail(kSelectSyntaxError, range_.end);
      if (int32_t code = PopConditionOperator(); code != kOk) return code;
    }
    // Values left without a predicate operator are a condition by themselves, as in `WHERE a`.
    if (s_.postfix.GetCount() > 0) {
      if (int32_t code = EmitExpressionPredicate(); code != kOk) return code;
    }
    if (c_.predicate_pending != 0 || c_.between_pending != 0) return Fail(kSelectConditionError, range_.end);
    if (int32_t code = BuildConditionTree(c_); code != kOk) return code;
    // Only a condition made of literals, such as `1 = 1`, gets this far: a column or a subquery
    // clears constant_, and any function call sets function_, since its result is not known here.
    if (constant_ && !function_ && Foldable(c_.root)) return FoldConstantCondition(c_);
    return kOk;
  }

 private:
  // The ")" closing the "(" just before `from`, inside the range; -1 if none.
  int32_t MatchingClose(int32_t from) {
    int32_t depth = 1;
    for (int32_t i = from; i < range_.end; ++i) {
      if (Id(i) == token::kOpenParen) ++depth;
      if (Id(i) == token::kCloseParen && --depth == 0) return i;
    }
    return -1;
  }

  int32_t Step() {
    const KeywordID id = Id(g_);
    if (id == token::kCloseParen) return CloseParen();
    // Tested before the plain "(", which would otherwise open a level and leave the "+" to be read
    // as an operator.
    if (id == token::kOpenParen && IsOuterJoinMarker(s_, g_) && InRange(g_ + 2)) return OuterJoinMark();
    if (id == token::kOpenParen) return OpenParen();
    if (const int32_t kind = GetOperatorKind(s_, g_); kind != kNoOperator) return Operator(kind);
    return NonOperator(id);
  }

  // `a.x = b.y (+)`: MySQL has no outer-join mark, and a client is told of
  // a syntax error where MySQL's grammar stops. After a qualified name, or
  // a name the "(" touches, the "(" opens a call whose argument "+" starts,
  // so the fault is the ")"; elsewhere it is the "(".
  int32_t OuterJoinMark() {
    const TokenList& t = *s_.tokens;
    const bool qualified = g_ >= 2 && Id(g_ - 2) == token::kDot;
    // With the name at offset 10, one byte long, a "(" at offset 11 touches it and the fault is
    // two words on, at the ")". With a space between them the "(" is at 12 and is itself the
    // fault, unless a dot stands before the name.
    const bool touching = g_ >= 1 && t.offsets[g_ - 1] + t.lengths[g_ - 1] == t.offsets[g_] &&
                          Id(g_ - 1) == token::kName;
    return Fail(kSelectSyntaxError, qualified || touching ? g_ + 2 : g_);
  }

  int32_t CloseParen() {
    // A ")" may not follow an operator that still lacks its operand, nor a "(" with nothing inside
    // it.
    if (g_ > range_.first && (IsOperator(g_ - 1) || Id(g_ - 1) == token::kOpenParen)) {
      return Fail(kSelectConditionError, g_);
    }
    if (InRange(g_ + 1) && GetOperatorKind(s_, g_ + 1) == kPrefixOperator && Id(g_ + 1) != keyword::kNot) {
      return Fail(kSelectConditionError, g_ + 1);
    }
    ++closes_;
    AppendText(s_, ")", 1);
    // Everything opened since the matching "(" is finished before its marker goes, so no operator
    // outside can take part of the inside. An empty stack means this ")" has no "(".
    for (;;) {
      const OperatorStep* top = TopOperator(s_);
      if (top == nullptr) return Fail(kSelectConditionError, g_);
      if (top->entry.kind == kClassMarker) break;
      if (int32_t code = PopConditionOperator(); code != kOk) return code;
    }
    s_.operators.Pop();
    MarkClosedRow(s_);
    CloseLevel();
    return kOk;
  }

  int32_t OpenParen() {
    // A sign may start the inside, as in `(-a)`; any other binary operator lacks its left operand
    // there, and "()" holds nothing.
    if (InRange(g_ + 1) && ((GetOperatorKind(s_, g_ + 1) == kBinaryOperator && !IsSign(g_ + 1)) ||
                            Id(g_ + 1) == token::kCloseParen)) {
      return Fail(kSelectConditionError, g_ + 1);
    }
    if (int32_t code = OpenLevel(g_); code != kOk) return code;
    ++opens_;
    AppendText(s_, "(", 1);
    return PushOperator(s_, MakeOperatorStep(kLeftParenthesisCode));
  }

  // The order of the tests matters: built-in calls, sequence values, subqueries and introducers
  // are tried before the general rule that a name before "(" is a stored function, and what none
  // of them claims is an operand.
  int32_t NonOperator(KeywordID id) {
    const bool word = id == token::kName || IsKeyword(id);
    if (word) {
      const RowWord row = ClassifyRowWord(s_, g_, range_.end);
      if (row == RowWord::kTooFew) return Fail(kSelectConditionError, g_ + 1);
      if (row == RowWord::kRow) return kOk;  // the "(" next opens the row
    }
    if (word && Id(g_ + 1) == token::kOpenParen && InRange(g_ + 1)) {
      // A zero code is no failure here: the word falls through to the later tests, which may still
      // find a subquery, an introducer or a stored function.
      const uint8_t code = GetFunctionCode(s_, g_);
      if (code != 0) return Call(code);
    }
    // name.NEXTVAL and name.CURRVAL are values here as in any expression.
    if (word && Id(g_ + 1) == token::kDot && InRange(g_ + 2) &&
        SequenceValueCode(TokenWord(s_, g_ + 2), TokenLength(s_, g_ + 2)) != 0) {
      s_.sequence_flag = 1;
      return Call(function_code::kSequenceMark);
    }
    // A call without "(": INTERVAL 1 DAY, CASE ... END, CURRENT_DATE,
    // DATE '...'; a column of that name stays the column, and a word MySQL
    // calls only with "(" (user, status) is a column too.
    if (word && Id(g_ + 1) != token::kOpenParen && Id(g_ + 1) != token::kDot && IsBareCallWord(s_, g_) &&
        !NamesColumnOrVariable(s_, g_)) {
      if (const uint8_t code = GetFunctionCode(s_, g_); code != 0) return Call(code);
    }
    // WITH starts a subquery only directly after "("; SELECT is taken anywhere, and PlainSubquery
    // then refuses it as a syntax error when no "(" precedes it.
    if (id == keyword::kSelect || (id == keyword::kWith && InRange(g_ - 1) && Id(g_ - 1) == token::kOpenParen)) {
      return PlainSubquery(id);
    }
    if (id == keyword::kAll || id == keyword::kAny) return QuantifiedSubquery(id);
    // SOME is ANY; as a plain name it may still call a function.
    if (TokenIs(s_, g_, "SOME") && InRange(g_ + 2) && Id(g_ + 1) == token::kOpenParen &&
        SubqueryStart(Id(g_ + 2), g_ + 2) >= 0) {
      return QuantifiedSubquery(keyword::kAny);
    }
    if (TokenIs(s_, g_, "NODE") || TokenIs(s_, g_, "RELATION")) return kOk;
    // BINARY makes the comparison byte for byte; _binary only marks its
    // literal, which a column's collation outweighs (the binder decides).
    if (id == keyword::kBinary || id == keyword::kUnderscoreBinary) {
      // The flag lasts until the predicate is emitted, while the marker below lasts only until the
      // next operand has been read.
      if (id == keyword::kBinary) s_.binary_flag = 1;
      binaryMarker_ = id == keyword::kBinary ? kIntroducerBinary : kIntroducerBinarySet;
      return kOk;
    }
    switch (ReadCharsetIntroducer(*s_.parser, *s_.tokens, g_, id, binaryMarker_)) {
      case IntroducerWord::kKnown: return kOk;
      case IntroducerWord::kUnknownSet: return Fail(kUnknownCharacterSet, g_);
      case IntroducerWord::kNone: break;
    }
    // Any other name before "(", or db.name before "(", calls a function no
    // built-in has: MySQL reports it missing (1305), as in a select list.
    if (word && InRange(g_ + 1) && Id(g_ + 1) == token::kOpenParen && !IsOuterJoinMarker(s_, g_ + 1)) {
      return Call(kStoredFunctionCode);
    }
    if (word && InRange(g_ + 3) && Id(g_ + 1) == token::kDot && Id(g_ + 2) == token::kName &&
        Id(g_ + 3) == token::kOpenParen && !IsOuterJoinMarker(s_, g_ + 3)) {
      return Call(kStoredFunctionCode);
    }
    return Operand();
  }

  // "COLLATE name" after an operand decides how the predicate compares its
  // texts; two different ones in one predicate are refused, as MySQL
  // refuses an illegal mix of explicit collations. After a column or a
  // quoted string (`operand`, else null) the name must suit its set.
  int32_t ReadCollate(const uint32_t* operand, uint8_t& collation) {
    if (!InRange(g_ + 1) || !TokenIs(s_, g_ + 1, "COLLATE")) return kOk;
    if (!InRange(g_ + 2)) return Fail(kSelectConditionError, g_ + 2);
    uint8_t id = 0;
    const int32_t rc = operand != nullptr ? ReadOperandCollate(s_, *operand, g_ + 2, id)
                                          : LookUpCollationWord(*s_.parser, *s_.tokens, g_ + 2, id);
    if (rc != kOk) return rc;
    // Repeating the same collation is allowed: `a COLLATE utf8_bin = b COLLATE utf8_bin` passes,
    // and only a different second name is a mix. EmitPredicate resets collation_, so the clauses
    // of two predicates never meet.
    if (collation_ != 0 && collation_ != id) {
      // Both clauses may stand before the operator, as in `a COLLATE x + b COLLATE y = c`; no
      // predicate operator has been read by then, and "=" is named in its place.
      const std::string_view operation =
          operator_word_ >= 0 ? std::string_view(TokenWord(s_, operator_word_), TokenLength(s_, operator_word_))
                              : std::string_view("=");
      return RefuseCollationMix(*s_.parser, g_ + 2, collation_, id, operation);
    }
    collation_ = id;
    collation = id;
    g_ += 2;
    return kOk;
  }

  int32_t Call(uint8_t code) {
    function_ = true;
    // Codes 80 to 90 are refused wherever the range does not allow aggregates.
    if (range_.aggregates_allowed == 0 && code >= 80 && code <= 90) return Fail(kExpectedExpression, g_);
    const int32_t at = g_;
    TokenRange call{};
    call.first = g_;
    // The end of the call is not known yet, so the whole rest of the condition is offered.
    call.end = range_.end;
    uint8_t resultKind = 0;
    if (int32_t rc = ParseFunctionCall(s_, call, code, resultKind); rc != kOk) return rc;
    // ParseFunctionCall leaves the call's last token in call.end, not the one after it, so the
    // word to look at next is g_ + 1.
    g_ = call.end;
    uint8_t collation = 0;
    if (int32_t rc = ReadCollate(nullptr, collation); rc != kOk) return rc;
    // After a call only the end, an operator, a ")" or an outer-join mark may follow. In `abs(a)
    // b` the error is placed at `abs`, the start of the call.
    if (g_ + 1 < range_.end && !IsOperator(g_ + 1) && Id(g_ + 1) != token::kCloseParen &&
        !IsOuterJoinMarker(s_, g_ + 1)) {
      return Fail(kExpectedOperator, at);
    }
    return kOk;
  }

  int32_t Operand() {
    // A copy is handed over because reading the item moves its `first`, which range_ has to keep
    // for the tests at the start of the range.
    TokenRange item = range_;
    item.first = g_;
    uint32_t offset = 0;
    if (int32_t code = ParseExpressionItem(s_, item, offset, binaryMarker_); code != kOk) return code;
    g_ = item.first;
    // A marker belongs to one operand only; left set, it would also mark the next literal of the
    // condition.
    binaryMarker_ = 0;
    uint8_t collation = 0;
    if (int32_t code = ReadCollate(&offset, collation); code != kOk) return code;
    const uint8_t* place = RecordAddress(*s_.arena, offset);
    if (place == nullptr) return kOutOfMemory;
    const OperandRecord operand = LoadRecord<OperandRecord>(place);
    if (operand.kind != static_cast<uint8_t>(OperandKind::kLiteral)) constant_ = false;
    return QueueStep(s_, operand.column_number == kJsonDocumentColumn ? kStepJsonDocument : kStepOperand, offset,
                     collation);
  }

  int32_t PlainSubquery(KeywordID id) {
    // The "(" before SELECT has already been opened by OpenParen, so only its presence is checked
    // and no second marker is pushed.
    if (!InRange(g_ - 1) || Id(g_ - 1) != token::kOpenParen) return Fail(kSelectSyntaxError, g_);
    AppendToken(s_, g_);
    return Subquery(SubqueryStart(id, g_), kSubqueryPlain);
  }

  int32_t QuantifiedSubquery(KeywordID id) {
    AppendToken(s_, g_);
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return Fail(kSelectSyntaxError, g_ + 1);
    if (!InRange(g_ + 2)) return Fail(kSelectSyntaxError, g_ + 2);
    const int32_t first = SubqueryStart(Id(g_ + 2), g_ + 2);
    if (first < 0) return Fail(kSelectConditionError, g_ + 2);
    if (Id(g_ + 2) == keyword::kSelect) {
      AppendText(s_, "(SELECT", 7);
    } else {
      AppendText(s_, "(", 1);
      AppendToken(s_, g_ + 2);
    }
    // The loop will not visit this "(", since the whole subquery is consumed here, so its level,
    // count and marker are set up as OpenParen does it. CloseParen later undoes them for both
    // kinds of subquery.
    if (int32_t code = OpenLevel(g_ + 1); code != kOk) return code;
    ++opens_;
    if (int32_t code = PushOperator(s_, MakeOperatorStep(kLeftParenthesisCode)); code != kOk) return code;
    return Subquery(first, id == keyword::kAll ? kSubqueryAll : kSubqueryAny);
  }

  // Hands the tokens up to the matching ")" to the query block parser and queues the block it
  // returns as one value. A subquery that asks for row locks is refused.
  int32_t Subquery(int32_t first, uint8_t quantifier) {
    if (!InRange(first)) return Fail(kSelectSyntaxError, range_.end);
    const int32_t close = MatchingClose(first);
    if (close < 0) return Fail(kSelectSyntaxError, range_.end);
    ExpressionSeams* seams = s_.parser->expressionSeams;
    if (seams == nullptr) return Fail(kUnderDevelopment, first);
    TokenRange sub{};
    sub.first = first;
    sub.end = close;
    sub.subquery_kind = quantifier;
    uint32_t block = 0;
    bool locking = false;
    if (int32_t code = seams->ParseQueryBlock(*s_.parser, *s_.tokens, sub, block, locking); code != kOk) {
      return code;
    }
    if (locking) return kInvalidForUpdate;
    constant_ = false;
    // The loop's increment then lands on the ")" itself, so CloseParen runs for it and the counts
    // of parentheses stay even.
    g_ = close - 1;  // the ")" closes the marker next
    return QueueStep(s_, kStepSubquery, block);
  }

  // ---- Operators ----

  int32_t Operator(int32_t kind) {
    const KeywordID id = Id(g_);
    // A sign after an operator is the next operand's own (a = -5).
    const bool sign_follows = InRange(g_ + 1) && kind == kBinaryOperator && IsSign(g_ + 1);
    // The operator stands; the word after it (or the end) cannot follow it.
    if (!InRange(g_ + 1) || (GetOperatorKind(s_, g_ + 1) == kBinaryOperator && !sign_follows) ||
        Id(g_ + 1) == token::kCloseParen) {
      return Fail(kSelectConditionError, g_ + 1);
    }
    // A prefix operator straight after ")" is refused unless BETWEEN follows it; the second
    // reading in ParseCondition then gets its chance.
    if (kind == kPrefixOperator && g_ > range_.first && Id(g_ - 1) == token::kCloseParen &&
        Id(g_ + 1) != keyword::kBetween) {
      return Fail(kSelectConditionError, g_);
    }
    if (kind == kPriorOperator) {
      // BY lies before the range that is being read, so the test is against token 0 and not
      // against range_.first.
      if (g_ == 0 || Id(g_ - 1) != keyword::kBy) return Fail(kSelectConditionError, g_);
      priorBefore_ = true;
      return kOk;
    }
    uint8_t w = GetOperatorCode(s_, id);
    if (w == 0) return Fail(kExpectedOperator, g_);
    // The first operator after PRIOR must be "=". `PRIOR a = b` gets the code kOpPriorLeft, while
    // `PRIOR a + b = c` stops at the "+".
    if (priorBefore_) {
      if (w != kOpEquals) return Fail(kExpectedOperator, g_);
      w = kOpPriorLeft;
      priorBefore_ = false;
    }
    // Codes 1 and 2 are the signs. In `a - -5` the first minus follows an operand and stays
    // binary; the second follows an operator and becomes unary.
    if ((w == 1 || w == 2) && (g_ == range_.first || Id(g_ - 1) == token::kOpenParen || IsOperator(g_ - 1))) {
      w = w == 1 ? kOpUnaryPlus : kOpUnaryMinus;
    }
    // Kept because g_ may step over a second word below, while the text and a collation refusal
    // need the operator's first word.
    const int32_t at = g_;
    if (w == kOpEquals && Id(g_ + 1) == keyword::kPrior) {
      // priorAfter_ is never cleared during a walk, so a condition can hold `= PRIOR` only once.
      if (priorAfter_) return Fail(kExpectedOperator, g_);
      priorAfter_ = true;
      ++g_;
      w = kOpPriorRight;
    }
    bool negatedMatch = false;
    if (w == kOpIs) {
      if (int32_t code = AdjustIs(w); code != kOk) return code;
    }
    // NOT is merged only with the word that follows it directly. Before anything else, BETWEEN
    // included, it stays a connective of its own that applies to the predicate after it.
    if (w == kOpNot) {
      if (TokenIs(s_, g_ + 1, "in")) w = kOpNotIn;
      if (TokenIs(s_, g_ + 1, "exists")) w = kOpNotExists;
      if (TokenIs(s_, g_ + 1, "like")) w = kOpNotLike;
      if (IsRegexpWord(s_, g_ + 1)) {
        w = function_code::kRegexp;
        negatedMatch = true;
      }
      if (w != kOpNot) ++g_;
    }
    OperatorStep step = w == function_code::kRegexp ? MakeMatchStep(negatedMatch) : MakeOperatorStep(w);
    if (w == kOpPriorLeft || w == kOpPriorRight) step = PredicateStep(w);
    if (step.entry.kind == kClassPredicate) operator_word_ = at;
    AppendToken(s_, at);
    // In `x + (a = b)` the "=" yields a number for the "+", so it is handled as a value operator
    // and stays in the expression queue instead of becoming a predicate.
    if ((step.entry.kind == kClassPredicate || step.entry.kind == kClassConnective) && opens_ > closes_ &&
        InsideValue()) {
      step.entry.kind = kClassValue;
    }
    if (int32_t code = Place(step); code != kOk) return code;
    // The list is read at once, because its commas and parentheses have no meaning for the
    // operator stack.
    if (w == kOpIn || w == kOpNotIn) return InOperand();
    return kOk;
  }

  bool IsSign(int32_t at) {
    const uint8_t code = GetOperatorCode(s_, Id(at));
    return code == 1 || code == 2;
  }

  // The PRIOR forms of "=": predicates of the equality's precedence.
  static OperatorStep PredicateStep(uint8_t code) {
    // Only the code is replaced, so PRIOR forms pop and bind exactly as "=" does.
    OperatorStep step = MakeOperatorStep(kOpEquals);
    step.entry.code = code;
    return step;
  }

  int32_t AdjustIs(uint8_t& w) {
    // What IS or IS NOT lacks at the end is missing at the word after them.
    if (!InRange(g_ + 1)) return Fail(kExpectedOperator, g_ + 1);
    if (IsTruthWord(s_, g_ + 1)) return kOk;
    if (Id(g_ + 1) != keyword::kNot) return Fail(kExpectedOperator, g_ + 1);
    if (!InRange(g_ + 2)) return Fail(kExpectedOperator, g_ + 2);
    if (!IsTruthWord(s_, g_ + 2)) return Fail(kExpectedOperator, g_ + 2);
    // For `a IS NOT NULL` g_ moves from IS to NOT, and the loop then reads NULL as the right
    // operand.
    w = kOpIsNot;
    ++g_;
    return kOk;
  }

  // Whether a comparison or connective inside parentheses is an operand of
  // a value operator or a call outside them (x + (a = b)).
  bool InsideValue() {
    const int32_t count = s_.operators.Count();
    CPointerStack& stack = s_.operators;
    int32_t i = count - 1;
    // First the operators inside the innermost "(": a predicate or connective among them means
    // that these parentheses already hold a condition.
    for (; i >= 0; --i) {
      const auto* step = static_cast<const OperatorStep*>(stack.GetAt(i));
      if (step->entry.kind == kClassMarker) break;
      if (step->entry.kind == kClassPredicate || step->entry.kind == kClassConnective) return false;
    }
    // Then the first operator outside, past any further "(", decides. For `x + (a = b)` it is "+"
    // and the answer is true; for `(a = b)` alone there is none and the answer is false.
    for (; i >= 0; --i) {
      const auto* step = static_cast<const OperatorStep*>(stack.GetAt(i));
      if (step->entry.kind == kClassMarker) continue;
      if (step->entry.code == kOpExists || step->entry.code == kOpNotExists) return false;
      return IsValueClass(step->entry.kind);
    }
    return false;
  }

  int32_t Place(const OperatorStep& step) {
    const OperatorStep* top = TopOperator(s_);
    // EXISTS (...) + 1 and (NOT EXISTS (...)) * 5: the truth of a predicate
    // is the left operand of a value, which the condition grammar has no
    // form for; the whole is read as one expression instead.
    const bool predicateLeft = (top != nullptr && (top->entry.code == kOpExists || top->entry.code == kOpNotExists)) ||
                               (s_.postfix.GetCount() == 0 && GetOperatorArity(step.entry.code) != kArityOne &&
                                (top == nullptr || top->entry.kind != kClassFunction));
    // In `(a = 1) + 2` the ")" has already emitted the predicate and left the queue empty, so the
    // "+" finds no left value and the range is refused here.
    if (predicateLeft && IsValueClass(step.entry.kind)) return Fail(kSelectConditionError, g_);
    // Nothing has to be popped when the operator on top binds more weakly, or when the new one is
    // unary and so has no left operand to complete.
    if (top == nullptr || top->entry.kind == kClassMarker || top->entry.priority < step.entry.priority ||
        (GetOperatorArity(step.entry.code) == kArityOne && step.entry.kind != kClassPredicate)) {
      return PushConditionOperator(step);
    }
    // This AND separates the bounds. In `a BETWEEN 1 + 2 AND 9` the "+" is popped to finish the
    // lower bound, but BETWEEN stays stacked to wait for the upper one.
    if (c_.between_pending != 0 && step.entry.code == kConnectiveAnd) {
      while (s_.operators.Count() > 0 && TopOperator(s_)->entry.code != kOpBetween) {
        if (int32_t code = PopConditionOperator(); code != kOk) return code;
      }
      return PushConditionOperator(step);
    }
    while (s_.operators.Count() > 0) {
      top = TopOperator(s_);
      // An operator of equal priority is popped as well, which makes chains group from the left:
      // `a - b - c` is read as `(a - b) - c`.
      if (top->entry.kind == kClassMarker || top->entry.priority < step.entry.priority) break;
      if (int32_t code = PopConditionOperator(); code != kOk) return code;
    }
    return PushConditionOperator(step);
  }

  int32_t InOperand() {
    if (!InRange(g_ + 1) || Id(g_ + 1) != token::kOpenParen) return Fail(kExpectedExpression, g_ + 1);
    if (!InRange(g_ + 2)) return Fail(kExpectedExpression, g_ + 2);
    const int32_t close = MatchingClose(g_ + 2);
    if (close < 0) return Fail(kExpectedExpression, range_.end);
    TokenRange inner{};
    inner.first = g_ + 2;
    inner.end = close;
    // An empty list is refused at its ")".
    if (close == inner.first) return Fail(kExpectedExpression, close);
    if (SubqueryStart(Id(inner.first), inner.first) >= 0) constant_ = false;
    if (int32_t code = ParseInList(s_, inner); code != kOk) return code;
    // The list's record went to the postfix queue, which the left operand
    // has left empty: it is the predicate's right operand.
    const auto* step = static_cast<const ExprStep*>(s_.postfix.GetHead());
    if (step == nullptr) return Fail(kExpectedExpression, inner.first);
    const uint32_t list = step->value;
    // The record is moved behind the left operand in condition_offsets, where EmitPredicate
    // expects the two in that order.
    s_.postfix.Pop();
    if (!c_.condition_offsets.Push(static_cast<int32_t>(list))) return kOutOfMemory;
    // The whole list is passed over, so its parentheses never reach OpenParen or CloseParen and
    // are not counted in opens_ and closes_.
    g_ = close;
    return kOk;
  }

  // ---- The two outputs ----

  // The tree of the queued steps, checked and marked; 0 for an empty queue.
  int32_t TakeTree(uint32_t& root) {
    if (s_.postfix.GetCount() == 0) {
      root = 0;
      return kOk;
    }
    if (int32_t code = BuildExpressionTree(s_); code != kOk) return code;
    root = s_.root;
    // An aggregate within an aggregate can only be seen once the tree exists, so the check sits
    // here, where each operand of a predicate passes.
    if (CheckAggregateNesting(s_, root)) return kInvalidFunctionType;
    return kOk;
  }

  // The values queued so far are exactly what stands left of the operator at this moment, so they
  // are turned into a tree before the operator is stacked.
  int32_t PushConditionOperator(const OperatorStep& step) {
    if (step.entry.kind == kClassPredicate) {
      if (c_.predicate_pending != 0) return Fail(kSelectConditionError, g_);
      c_.predicate_pending = 1;
      if (step.entry.code == kOpExists || step.entry.code == kOpNotExists) {
        if (s_.postfix.GetCount() != 0) return Fail(kSelectConditionError, g_);
        // EXISTS has no left operand; the 0 holds its place so that EmitPredicate finds one entry
        // as for other predicates.
        if (!c_.condition_offsets.Push(0)) return kOutOfMemory;
      } else {
        if (step.entry.code == kOpBetween) c_.between_pending = 1;
        uint32_t left = 0;
        if (int32_t code = TakeTree(left); code != kOk) return code;
        // In `a = b = c` the second "=" first pops the first one, which takes `b`, so nothing is
        // left for the second and it is refused here.
        if (left == 0) return Fail(kSelectConditionError, g_);
        if (!c_.condition_offsets.Push(static_cast<int32_t>(left))) return kOutOfMemory;
      }
    } else if (step.entry.code == kConnectiveAnd && c_.between_pending != 0) {
      c_.between_pending = 0;
      c_.between_lower_seen = 1;
      uint32_t lower = 0;
      if (int32_t code = TakeTree(lower); code != kOk) return code;
      if (lower == 0) return Fail(kSelectConditionError, g_);
      // The AND of a BETWEEN is used up by this and not stacked, so it never becomes a connective
      // of the tree.
      return c_.condition_offsets.Push(static_cast<int32_t>(lower)) ? kOk : kOutOfMemory;
    } else if (step.entry.kind == kClassConnective && step.entry.code != kOpNot && s_.postfix.GetCount() > 0) {
      if (int32_t code = EmitExpressionPredicate(); code != kOk) return code;
    }
    return PushOperator(s_, step);
  }

  int32_t PopConditionOperator() {
    // Copied, because the step is still read after Pop has removed it from the stack.
    const OperatorStep step = *TopOperator(s_);
    if (step.entry.kind == kClassPredicate) {
      s_.operators.Pop();
      return EmitPredicate(step.entry.code);
    }
    if (step.entry.kind == kClassConnective) {
      s_.operators.Pop();
      // A bare value on the right, as `b` in `a = 1 AND b`, has to be entered before its
      // connective, since the entries are in postfix order.
      if (s_.postfix.GetCount() > 0) {
        if (int32_t code = EmitExpressionPredicate(); code != kOk) return code;
      }
      return PushConditionEntry(c_, kConditionConnective, step.entry.code) ? kOk : kOutOfMemory;
    }
    return PopOperatorToQueue(s_);
  }

  void TakeOperand(uint32_t& handle) {
    // Operands come out in the order they were pushed: the left one first, then the IN list or the
    // lower bound.
    handle = static_cast<uint32_t>(c_.condition_offsets.GetHead());
    c_.condition_offsets.Pop();
  }

  void Count(uint8_t kind) {
    if (kind != kClassConstant) ++c_.variable_operands;
  }

  // Builds the record of one finished predicate and resets what belonged to it alone, so that
  // BINARY, COLLATE and the operator word do not carry over to the next predicate.
  int32_t EmitPredicate(uint8_t code) {
    c_.predicate_pending = 0;
    ConditionPredicate p{};
    p.code = code;
    if (s_.binary_flag != 0) {
      s_.binary_flag = 0;
      p.binary = kPredicateComparesBytes;
    }
    // Comes after the BINARY test on purpose: with both present, the collation's order replaces
    // the byte comparison.
    if (collation_ != 0) {
      p.binary = PredicateCodeOf(CollationTextOrder(collation_));
      collation_ = 0;
    }
    operator_word_ = -1;
    CServiceBson& arena = *s_.arena;
    if (code == kOpIn || code == kOpNotIn) {
      if (c_.condition_offsets.GetCount() != 2) return Fail(kSelectConditionError, g_);
      TakeOperand(p.left);
      TakeOperand(p.right);
      p.left_class = GetExpressionClass(arena, p.left);
      p.right_class = kClassInList;
    } else if (code == kOpBetween) {
      c_.between_pending = 0;
      // For `a BETWEEN 1 AND 9` the offsets hold `a` and 1, and the queue still holds 9, which
      // becomes the third operand. Without an AND the lower bound was never seen, and the
      // predicate is refused.
      if (c_.between_lower_seen == 0 || c_.condition_offsets.GetCount() != 2) {
        return Fail(kSelectConditionError, g_);
      }
      c_.between_lower_seen = 0;
      TakeOperand(p.left);
      TakeOperand(p.right);
      if (int32_t rc = TakeTree(p.third); rc != kOk) return rc;
      if (p.third == 0) return Fail(kSelectConditionError, g_);
      p.left_class = GetExpressionClass(arena, p.left);
      p.right_class = GetExpressionClass(arena, p.right);
      p.third_class = GetExpressionClass(arena, p.third);
      Count(p.left_class), Count(p.right_class), Count(p.third_class);
    } else {
      if (c_.condition_offsets.GetCount() != 1) return Fail(kSelectConditionError, g_);
      TakeOperand(p.left);
      if (code != kOpExists && code != kOpNotExists) {
        if (int32_t rc = TakeTree(p.right); rc != kOk) return rc;
        if (p.right == 0) return Fail(kSelectConditionError, g_);
      } else {
        if (s_.postfix.GetCount() == 0) return Fail(kSelectConditionError, g_);
        if (int32_t rc = TakeTree(p.right); rc != kOk) return rc;
      }
      // Done before the classes are taken, because the operands may change sides.
      if (code == kOpPriorLeft || code == kOpPriorRight) {
        if (int32_t rc = SettlePrior(p); rc != kOk) return rc;
      }
      p.left_class = p.left == 0 ? kClassNone : GetExpressionClass(arena, p.left);
      p.right_class = GetExpressionClass(arena, p.right);
      Count(p.left_class), Count(p.right_class);
      if (code != kOpPriorRight) p.outer_side = kOuterSideNone;  // no operand carries an outer-join mark
      // Once the operands are settled both written forms mean the same, so they share one code in
      // the record.
      if (code == kOpPriorLeft || code == kOpPriorRight) p.code = kPredicatePrior;
    }
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (NewRecord(s_, sizeof p, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, p);
    return PushConditionEntry(c_, kConditionPredicate, offset) ? kOk : kOutOfMemory;
  }

  // PRIOR equalities join two plain columns of different names; the one
  // PRIOR names goes left.
  int32_t SettlePrior(ConditionPredicate& p) {
    const char* left = LoneName(p.left);
    const char* right = LoneName(p.right);
    if (left == nullptr || right == nullptr || std::strcmp(left, right) == 0) {
      return Fail(kSelectConditionError, g_ - 1);
    }
    // `a = PRIOR b` arrives with `a` on the left and is swapped; `PRIOR a = b` is already in
    // order. p.code must still hold the written form here, so EmitPredicate replaces it only
    // afterwards.
    if (p.code == kOpPriorRight) std::swap(p.left, p.right);
    return kOk;
  }

  // The name of a tree that is one operand, else null.
  const char* LoneName(uint32_t root) {
    const uint8_t* place = RecordAddress(*s_.arena, root);
    if (place == nullptr) return nullptr;
    const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(place);
    // A lone operand is a node without operator or right side whose left side is a value; a
    // computed tree such as `a + 1` fails this test.
    if (node.op != 0 || node.left_kind != kOperandIsValue || node.right_kind != kNoRightOperand) return nullptr;
    const uint8_t* operand = RecordAddress(*s_.arena, node.left);
    if (operand == nullptr || LoadRecord<OperandRecord>(operand).length <= 0) return nullptr;
    // The operand's text is stored directly behind its record.
    return reinterpret_cast<const char*>(operand + sizeof(OperandRecord));
  }

  // Wraps the queued values as a predicate with only a left operand and a zero code, so the
  // value's own truth decides. The callers make sure that the queue is not empty.
  int32_t EmitExpressionPredicate() {
    ConditionPredicate p{};
    if (int32_t rc = TakeTree(p.left); rc != kOk) return rc;
    p.left_class = GetExpressionClass(*s_.arena, p.left);
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (NewRecord(s_, sizeof p, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, p);
    return PushConditionEntry(c_, kConditionPredicate, offset) ? kOk : kOutOfMemory;
  }

  bool Foldable(uint32_t node);

  ExprParseContext& c_;
  // The token being read, as an index into the whole token list and not into the range.
  int32_t g_ = 0;
  int32_t opens_ = 0;
  int32_t closes_ = 0;
  // True until an operand other than a literal, or a subquery, is read.
  bool constant_ = true;
  bool function_ = false;
  // The BINARY mark or the set number waiting for the next operand, 0 for none.
  uint8_t binaryMarker_ = 0;
  uint8_t collation_ = 0;       // the predicate's COLLATE, 0 none
  int32_t operator_word_ = -1;  // the predicate's operator word, for a refusal
  // Set between a PRIOR that precedes an operand and the "=" that must follow it.
  bool priorBefore_ = false;
  bool priorAfter_ = false;
};

bool ConditionWalker::Foldable(uint32_t node) { return ConditionFoldable(*s_.arena, node); }

// A WHERE is an expression to MySQL: a truth value tested with IS or
// compared like any other value ("(a = 1) IS NULL", "(a > 1) = 1",
// "a = 1 IS TRUE") has no place in the condition grammar, and is read as
// one expression whose truth decides, as a bare operand is.
int32_t ParseConditionAsExpression(ExprParseContext& context, TokenRange range) {
  ExprParseState& state = context.state;
  if (int32_t code = ParseSqlExpression(state, range, 0); code != kOk) return code;
  if (state.root == 0) return kSelectConditionError;
  if (CheckAggregateNesting(state, state.root)) return kInvalidFunctionType;
  ConditionPredicate p{};
  p.left = state.root;
  p.left_class = GetExpressionClass(*state.arena, p.left);
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (NewRecord(state, sizeof p, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, p);
  if (!PushConditionEntry(context, kConditionPredicate, offset)) return kOutOfMemory;
  return BuildConditionTree(context);
}

// Empties the stacks and queues shared through the context, since leftovers of a failed walk would
// be taken as operands by the next one. Records already written to the arena stay there,
// unreferenced.
void ForgetFailedCondition(ExprParseContext& context) {
  ExprParseState& state = context.state;
  state.operators.Clear();
  state.postfix.RemoveAll();
  context.condition_offsets.RemoveAll();
  context.condition_items.RemoveAll();
  context.predicate_pending = context.between_pending = context.between_lower_seen = 0;
  context.root = 0;
}

}  // namespace

// Narrows the caller's `range` when parentheses enclose all of it, and leaves the tree in
// context.root, which is 0 after a failure.
int32_t ParseCondition(ExprParseContext& context, TokenRange& range) {
  ExprParseState& state = context.state;
  if (state.arena == nullptr || state.parser == nullptr || state.tokens == nullptr) return kNullArgument;
  context.root = 0;
  context.variable_operands = 0;
  if (range.first < 0 || range.end > state.tokens->count || range.first >= range.end) {
    state.error_position = range.first;
    return kSelectConditionError;
  }
  NestingLevels levels(*state.parser);
  // The condition takes one level for itself, so conditions nested through subqueries are bounded
  // too.
  if (!levels.Open(1)) {
    state.error_position = range.first;
    return kExpectedExpression;
  }
  if (state.parser->GetTokenID(*state.tokens, range.first) == token::kOpenParen) {
    const int32_t outer = range.first;
    if (int32_t code = StripParentheses(*state.parser, *state.tokens, range.first, range.end); code != 0) {
      state.error_position = range.first;
      return code;
    }
    // The parentheses stripped are levels like any others.
    if (!levels.Open(range.first - outer)) {
      // The error goes to the first "(" that no longer fits: with the range starting at word 10
      // and 3 levels to spare, that is word 13.
      state.error_position = outer + levels.Spare();
      return kExpectedExpression;
    }
  }
  ConditionWalker walker(context, range);
  // Taken after the stripping, so the second reading sees the same tokens as the walker did.
  const TokenRange whole = range;
  int32_t code = walker.Run();
  // Only this code means that the condition grammar has no form for the text, as with `(a = 1) IS
  // NULL`, where IS finds no left value. Other codes, such as a syntax error or an unknown
  // character set, are final.
  if (code == kSelectConditionError) {
    const int32_t position = state.error_position;
    ForgetFailedCondition(context);
    if (ParseConditionAsExpression(context, whole) == kOk) return kOk;
    // When both readings fail, the client is pointed to the place where the first one stopped.
    state.error_position = position;
  }
  // Also clears what a failed second reading has left behind.
  if (code != kOk) ForgetFailedCondition(context);
  return code;
}

}  // namespace trelun
