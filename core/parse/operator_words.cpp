/*
 * Maps a token code or keyword id to an operator code, and to a kind that depends on the words
 * beside it. The code lookup ignores those neighbours: + and - get their binary codes 1 and 2 and
 * NOT gets 42 wherever they stand. The kind lookup settles words whose role changes with context
 * and leaves the rest to the context-free binary list. The BETWEEN test works on codes, not on
 * words. No function keeps state.
 */
#include "core/parse/operator_words.h"

#include "core/parse/function_codes.h"
#include "core/parse/keyword_ids.h"

namespace trelun {

uint8_t OperatorCodeOfWord(KeywordID id, bool pipesAsConcat) {
  switch (id) {
    case token::kComma: return 15;
    // The two readings bind differently against a comparison, whose priority is 9: code 6 has
    // priority 14 and code 41 has 5, so a || b = c groups as (a || b) = c when concatenating and
    // as a || (b = c) as OR.
    case token::kConcatPipes: return pipesAsConcat ? 6 : 41;
    case token::kPlus: return 1;
    case token::kMinus: return 2;
    case token::kStar: return 3;
    case token::kSlash: return 4;
    case token::kPercent:
    case keyword::kMod: return 5;
    case token::kEquals: return 20;
    case token::kArrow: return 107;
    case token::kBang: return 39;
    case token::kNotEquals: return 21;
    case token::kGreater: return 22;
    case token::kLess: return 24;
    case token::kGreaterEqual: return 23;
    case token::kLessEqual: return 25;
    case token::kAssign: return 12;
    case token::kAndAnd:
    case keyword::kAnd: return 40;
    case token::kAmpersand: return 45;
    case token::kCaret: return 46;
    case token::kPipe: return 47;
    case token::kShiftLeft: return 48;
    case token::kShiftRight: return 49;
    case token::kTilde: return 38;
    case token::kUnquoteArrow: return 108;
    case token::kNullSafeEquals: return 19;
    case keyword::kNot: return 42;
    case keyword::kExists: return 10;
    case keyword::kLike: return 7;
    case keyword::kRegexp:
    case keyword::kRlike: return function_code::kRegexp;
    case keyword::kOr: return 41;
    case keyword::kBetween: return 27;
    case keyword::kIs: return 34;
    case keyword::kIn: return 8;
    case keyword::kDiv: return 17;
    case keyword::kXor: return 44;
    default: return 0;
  }
}

bool IsBinaryOperatorWord(KeywordID id) {
  switch (id) {
    case token::kComma:
    case token::kConcatPipes:
    case token::kStar:
    case token::kSlash:
    case token::kPercent:
    case token::kEquals:
    case token::kArrow:
    case token::kNotEquals:
    case token::kGreater:
    case token::kLess:
    case token::kGreaterEqual:
    case token::kLessEqual:
    case token::kAssign:
    case token::kAndAnd:
    case token::kAmpersand:
    case token::kCaret:
    case token::kPipe:
    case token::kShiftLeft:
    case token::kShiftRight:
    case token::kUnquoteArrow:
    case token::kNullSafeEquals:
    case keyword::kAnd:
    case keyword::kOr:
    case keyword::kIs:
    case keyword::kDiv:
    case keyword::kXor: return true;
    default: return false;
  }
}

int32_t OperatorKindOfWord(KeywordID id, const OperatorNeighbours& around) {
  switch (id) {
    case token::kPlus: return kPlusOperator;
    case token::kMinus: return kMinusOperator;
    case token::kBang:
    case token::kTilde:
    case keyword::kExists: return kPrefixOperator;
    // A NOT that ends the text is still the operator (its operand missing).
    case keyword::kNot: return around.negatableNext ? kBinaryOperator : kPrefixOperator;
    case keyword::kLike:
    case keyword::kRegexp:
    case keyword::kRlike:
    // In a NOT IN (1) the NOT is already the binary operator for the pair, so IN must not count as
    // a second one.
    case keyword::kIn: return around.afterNot ? kNoOperator : kBinaryOperator;
    // negatableNext leaves BETWEEN out, so a NOT before it stays a prefix operator and the BETWEEN
    // reports the pair through its own kind.
    case keyword::kBetween: return around.afterNot ? kNotBetweenOperator : kBinaryOperator;
    case keyword::kMod: return !around.hasNext || around.openParenNext ? kNoOperator : kBinaryOperator;
    case keyword::kPrior: return kPriorOperator;
    default: return IsBinaryOperatorWord(id) ? kBinaryOperator : kNoOperator;
  }
}

// Priority alone cannot decide this: LIKE (7), = (20) and BETWEEN (27) all have priority 9, yet
// LIKE goes into the upper bound and = does not.
bool ReadsIntoBetweenUpperBound(uint8_t code, bool betweenNext) {
  constexpr uint8_t kLike = 7;
  constexpr uint8_t kIn = 8;
  constexpr uint8_t kNotIn = 9;
  constexpr uint8_t kNotLike = 16;
  constexpr uint8_t kBetween = 27;
  constexpr uint8_t kNot = 42;
  constexpr uint8_t kRegexp = 228;
  switch (code) {
    case kBetween:
    case kIn:
    case kNotIn:
    case kLike:
    case kNotLike:
    case kRegexp: return true;
    case kNot: return betweenNext;
    default: return false;
  }
}

}  // namespace trelun
