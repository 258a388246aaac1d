// The operators of expression nodes on two evaluated cells.
#include <cstdlib>
#include <cstring>

#include "core/collation/collation.h"
#include "core/common/result_codes.h"
#include "core/rows/cell_order.h"
#include "core/text/like_pattern.h"
#include "core/text/sql_mode.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "core/values/operators/integer_division.h"
#include "core/values/operators/logic_operators.h"
#include "core/values/operators/truth_values.h"
#include "core/values/operators/value_add.h"
#include "core/values/operators/value_bitwise.h"
#include "core/values/operators/value_into.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/functions/json_call.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// Addition and subtraction answer NULL when the left operand's type number is above this.
constexpr uint8_t kHighestPlainType = 240;

// Arithmetic, concatenation, DIV and the bit operators.
bool IsArithmetic(uint8_t op) { return (op >= 1 && op <= 6) || op == 17 || op == 38 || op == 43 || (op >= 45 && op <= 49); }

bool IsNullish(const ValueCell& c) { return c.type == ValueType::Null || c.type == ValueType::None; }

// The marker an operation on these operands yields, None when neither is
// one: the deferred marker wins over the outer-value marker.
ValueType MarkerOf(const ValueCell& a, const ValueCell& b) {
  if (a.type == ValueType::NoRow || b.type == ValueType::NoRow) return ValueType::NoRow;
  if (a.type == ValueType::ForeignRow || b.type == ValueType::ForeignRow) return ValueType::ForeignRow;
  return ValueType::None;
}

// A copy of an operand as the result; bytes it owns are copied into the
// pool, so the result never shares an owned buffer with a temporary.
void CopyInto(ValueCell& out, CTrelunBufferPool& pool, const ValueCell& value) {
  // The copy is complete before out is replaced, so out may be the same cell as value.
  ValueCell copy{};
  CopyValue(copy, pool, value);
  ReplaceValue(out, copy);
}

// The bytes a LIKE reads of a value, without the NULs that end a text;
// other types through their text form in the pool. False for NULL.
bool LikeBytes(const ValueCell& value, CTrelunBufferPool& pool, const char*& bytes, uint32_t& length) {
  // A shallow copy: the bytes handed back belong to the value or to the pool and are good only as
  // long as those are. A value whose conversion fails is reported like NULL.
  ValueCell text = value;
  if (value.type != ValueType::Varchar && value.type != ValueType::Blob && value.type != ValueType::Json) {
    text = ValueCell{};
    if (ConvertValueTo(value, &pool, ValueType::Varchar, text, false) != kOk || IsNullish(text)) return false;
  }
  // A null text pointer becomes the empty string, so callers get a readable pointer with length 0.
  bytes = text.Text() == nullptr ? "" : text.Text();
  length = text.Text() == nullptr ? 0 : text.length;
  while (length > 0 && bytes[length - 1] == '\0') --length;
  return true;
}

// Makes the buffer at least need bytes long and never shrinks it. On failure the old buffer and
// its capacity stay valid.
bool Grow(char*& buffer, uint32_t& capacity, uint32_t need) {
  if (need <= capacity) return true;
  void* more = std::realloc(buffer, need);
  if (more == nullptr) return false;
  buffer = static_cast<char*>(more);
  capacity = need;
  return true;
}

}  // namespace

// Tells whether a string literal already holds a compiled LIKE pattern. The length counts the
// closing NUL, and the bytes before it must read as a run of LIKE tokens that reaches their end. A
// literal of length 1 is empty and gives false.
bool evaluator_detail::IsCompiledPatternLiteral(const OperandRecord& head, const uint8_t* payload) {
  if (head.type != static_cast<uint8_t>(ValueType::Varchar) || head.string_literal != 1 || head.length < 1) {
    return false;
  }
  const auto size = static_cast<size_t>(head.length) - 1;
  if (payload[size] != 0) return false;
  size_t at = 0;
  while (at < size) {
    const LikeToken token = ReadLikeToken(payload, size, at);
    // An end token before the last byte means the bytes do not form one whole pattern.
    if (token.kind == kLikeEnd) return false;
    at = token.next;
  }
  return size > 0;
}

// Matches text against a LIKE pattern, compiling the pattern first unless it comes marked as
// compiled. A NULL on either side, or a value that has no text form, gives kOk with the answer
// unknown, so callers must look at both the code and the answer.
int32_t ExprEvaluator::MatchLike(const ValueCell& text, const ValueCell& pattern, bool exact, uint8_t& answer) {
  answer = kAnswerUnknown;
  if (IsNullish(text) || IsNullish(pattern)) return kOk;
  const char* pattern_bytes = nullptr;
  uint32_t pattern_length = 0;
  const char* text_bytes = nullptr;
  uint32_t text_length = 0;
  if (!LikeBytes(pattern, *pool, pattern_bytes, pattern_length) || !LikeBytes(text, *pool, text_bytes, text_length)) {
    return kOk;
  }
  // A compiled pattern is passed with its own pointer and full length, not with the bytes
  // LikeBytes trimmed, because a NUL at its end may be part of the compiled form.
  if (pattern.reserved3 == kCompiledPatternMark && pattern.type == ValueType::Varchar) {
    return MatchCompiled(text_bytes, text_length, pattern.Text(), static_cast<int32_t>(pattern.length), exact, answer);
  }
  // The pattern is compiled into the evaluator's own buffers, once for as
  // long as the pattern's bytes stay the same.
  const bool same = like.valid && like.source_length == pattern_length &&
                    std::memcmp(like.source, pattern_bytes, pattern_length) == 0;
  if (!same) {
    // Cleared before the buffers are touched, so that a failure further down cannot leave a
    // half-built pattern that the next row would take as ready.
    like.valid = false;
    // One byte more for the NUL, which the conversion counts in its length: a pattern of 2 bytes
    // is passed as 3.
    if (!Grow(like.source, like.source_capacity, pattern_length + 1)) return kOutOfMemory;
    std::memcpy(like.source, pattern_bytes, pattern_length);
    like.source[pattern_length] = '\0';
    like.source_length = pattern_length;
    const bool no_backslash = context != nullptr && (context->sql_mode & sql_mode::kNoBackslashEscapes) != 0;
    int32_t size = 0;
    // The first call has no output buffer and only yields the size needed; the second call, after
    // the buffer has grown, writes the compiled pattern.
    int32_t code = ConvertLikePattern(like.source, static_cast<int32_t>(pattern_length + 1), nullptr, no_backslash,
                                      nullptr, size);
    if (code != kOk) return code;
    if (!Grow(like.compiled, like.compiled_capacity, static_cast<uint32_t>(size))) return kOutOfMemory;
    code = ConvertLikePattern(like.source, static_cast<int32_t>(pattern_length + 1), nullptr, no_backslash,
                              like.compiled, size);
    if (code != kOk) return code;
    like.compiled_length = size;
    // Set only after both conversions succeeded; from here on rows with the same pattern bytes
    // skip the compilation.
    like.valid = true;
  }
  return MatchCompiled(text_bytes, text_length, like.compiled, like.compiled_length, exact, answer);
}

int32_t ExprEvaluator::MatchCompiled(const char* text, uint32_t length, const char* compiled,
                                     int32_t compiled_length, bool exact, uint8_t& answer) {
  // The matcher wants a length of at least 1 and drops the NULs that end
  // a text; the empty text is handed over as its NUL alone.
  static const char kEmpty[1] = {'\0'};
  if (length == 0) text = kEmpty;
  // An exact match compares as for a binary column; otherwise kind 0 is used.
  const int32_t kind = exact ? kBinaryColumnKind : 0;
  const int32_t match =
      LikeCompare(text, static_cast<int32_t>(length == 0 ? 1 : length), compiled, compiled_length, kind);
  // LikeCompare returns 0 for a match. The answer here is true or false, never unknown, since
  // NULLs were dealt with in MatchLike.
  answer = match == 0 ? kAnswerTrue : kAnswerFalse;
  return kOk;
}

// Evaluates x BETWEEN low AND high. A NULL x gives NULL at once, even beside a marker; after that
// a marker in any of the three becomes the result, and only plain values are compared.
int32_t ExprEvaluator::EvaluateBetween(const ValueCell& x, const ValueCell& low, const ValueCell& high,
                                       ValueCell& out) {
  if (IsNullish(x)) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  ValueType marker = MarkerOf(x, low);
  // The third operand joins the rule of MarkerOf: a NoRow found in x or low is final, while a
  // ForeignRow there gives way to a NoRow in high.
  if (marker != ValueType::NoRow && high.type != ValueType::Null) {
    const ValueType third = MarkerOf(high, high);
    if (third != ValueType::None) marker = third;
  }
  if (marker != ValueType::None) {
    ReplaceValue(out, MarkerCell(marker));
    return kOk;
  }
  // A NULL bound is not settled here but left to BetweenTruth, as the other bound may already
  // decide: 5 BETWEEN 7 AND NULL is false in SQL.
  ReplaceValue(out, TruthCell(BetweenTruth(23, 25, x, low, high)));
  return kOk;
}

// Applies one operator to two evaluated cells and puts the result in out. The order of the checks
// matters: first the operators with their own treatment of NULL and markers, then NULL for
// comparisons, then markers, then the operation itself. So NULL = NoRow gives NULL, but NULL +
// NoRow gives the NoRow marker.
int32_t ExprEvaluator::ApplyOperator(uint8_t op, const ValueCell& left, const ValueCell& right, ValueCell& out) {
  switch (op) {
    case 0:
    case 10:
    case 11:
    case kOperatorParenthesis:
      // These operators pass their left operand through unchanged.
      CopyInto(out, *pool, left);
      return kOk;
    case kOperatorAssign:
      // The value of an assignment is its right side; the target is not written here.
      CopyInto(out, *pool, right);
      return kOk;
    case kOperatorRow:
      // A row where one value belongs: SELECT (1, 2), CONCAT((1, 2)).
      return kSubqueryColumnCount;
    case kOperatorIs:
    case kOperatorIsNot: {
      // Only the left side may be a marker. IS accepts NULL and the INT values 0 and 1 on the
      // right, and reports anything else as incorrect data.
      if (left.type == ValueType::NoRow || left.type == ValueType::ForeignRow) {
        ReplaceValue(out, MarkerCell(left.type));
        return kOk;
      }
      bool holds;
      if (IsNullish(right)) {
        holds = IsNullish(left);
      } else if (right.type == ValueType::Int && (right.Int() == 0 || right.Int() == 1)) {
        // A NULL on the left is neither true nor false, so holds is false for both and the result
        // is still 0 or 1, not NULL.
        holds = !IsNullish(left) && GetValueBoolean(left) == (right.Int() == 1 ? kTruthTrue : kTruthFalse);
      } else {
        return kInternalDataIncorrect;
      }
      // Equality does the negation for IS NOT. For NULL IS NOT TRUE holds is false and op is not
      // kOperatorIs, so the two sides are equal and the result is 1.
      ReplaceValue(out, IntCell(holds == (op == kOperatorIs) ? 1 : 0));
      return kOk;
    }
    default:
      break;
  }
  const bool logic = op == 40 || op == 41 || op == 42 || op == 44 || op == 39;
  const bool compares = IsComparisonOperator(op) || op == kOperatorLike || op == kOperatorNotLike;
  // Operator 19 is exempt and gets to compare NULLs. Logic operators are not covered either,
  // because a NULL need not decide them: NULL AND 0 is 0 in SQL.
  if (compares && op != 19 && (IsNullish(left) || IsNullish(right))) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  // Operators 38, 39, 42 and 43 use only the left operand, so left is passed twice and whatever
  // the right cell holds cannot turn the result into a marker.
  const ValueType marker = MarkerOf(left, op == 42 || op == 38 || op == 39 || op == 43 ? left : right);
  // An operator outside these three groups, such as 107 or 108, goes on with its marker operands.
  if (marker != ValueType::None && (compares || logic || IsArithmetic(op))) {
    ReplaceValue(out, MarkerCell(marker));
    return kOk;
  }
  if (IsComparisonOperator(op)) {
    ReplaceValue(out, TruthCell(CompareTruth(op, left, right, TextOrder::kCollation)));
    return kOk;
  }
  switch (op) {
    case 1:
    case 2:
      // The left operand's type is also the type passed to the addition or subtraction, so it is
      // checked first.
      if (static_cast<uint8_t>(left.type) > kHighestPlainType) {
        ReplaceValue(out, NullCell());
        return kOk;
      }
      return op == 1 ? ValueAdd(out, *pool, left, right, static_cast<int32_t>(left.type))
                     : ValueSubtract(out, *pool, left, right, static_cast<int32_t>(left.type));
    case 3: return ValueMultiplyInto(out, *pool, left, right);
    case 4: return ValueDivideInto(out, *pool, left, right);
    case 5: return ValueModuloInto(out, *pool, left, right);
    case 6: return ValueConcat(left, *pool, right, out);
    case kOperatorLike:
    case kOperatorNotLike: {
      uint8_t answer = kAnswerUnknown;
      // One binary or BLOB side is enough to make the whole match exact.
      const bool exact = HasBinaryCollation(left) || HasBinaryCollation(right) || left.type == ValueType::Blob ||
                         right.type == ValueType::Blob;
      const int32_t code = MatchLike(left, right, exact, answer);
      if (code != kOk) return code;
      // Only a known answer is turned round for NOT LIKE; an unknown one stays unknown.
      if (answer <= kAnswerTrue && op == kOperatorNotLike) answer = answer == kAnswerTrue ? 0 : 1;
      ReplaceValue(out, TruthCell(answer));
      return kOk;
    }
    case 17: return EvaluateDiv(*pool, left, right, out);
    case 27: return kUnderDevelopment;  // BETWEEN is a call of code 27
    case 38: ReplaceValue(out, ValueBitNot(left)); return kOk;
    case 39: ReplaceValue(out, TruthCell(ValueLogicalNot(left))); return kOk;
    case 40: return EvaluateAnd(*pool, left, right, out);
    case 41: return EvaluateOr(*pool, left, right, out);
    case 42: return EvaluateNot(*pool, left, out);
    case 43: return ValueNegate(out, *pool, left);
    case 44: return EvaluateXor(*pool, left, right, out);
    case 45: ReplaceValue(out, ValueBitAnd(left, right)); return kOk;
    case 46: ReplaceValue(out, ValueBitXor(left, right)); return kOk;
    case 47: ReplaceValue(out, ValueBitOr(left, right)); return kOk;
    case 48: ReplaceValue(out, ValueShiftLeft(left, right)); return kOk;
    case 49: ReplaceValue(out, ValueShiftRight(left, right)); return kOk;
    case 107:
    case 108: {
      // Without a message buffer in the context, a null pointer and size 0 are passed together.
      const bool message = context != nullptr && context->message_text != nullptr;
      return ApplyJsonArrow(*pool, op == 108, left, right, out, message ? context->message_text : nullptr,
                            message ? context->message_size : 0);
    }
    default:
      // While folding, an operator not known here yields the deferred marker instead of an error.
      if (!folding) return kInvalidOperator;
      ReplaceValue(out, MarkerCell(ValueType::NoRow));
      return kOk;
  }
}

}  // namespace trelun
