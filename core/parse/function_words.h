#pragma once
// The function words: which keyword names which function code (with the
// sub-code of the families that share one code), and how many arguments
// each code accepts and is recorded with.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

struct FunctionWord {
  uint8_t code;      // 0: the word names no function
  uint8_t sub_code;  // date parts, logarithms, trigonometry
};

// The function of a keyword id (without the context rules of IF and
// INTERVAL, which the caller applies).
FunctionWord FunctionWordOf(KeywordID id);
// The function of a token: by its keyword id, or for a plain name (a
// function word that is no keyword: STD, SHA2, ANY_VALUE ...) by its text.
FunctionWord FunctionWordOfToken(KeywordID id, const char* text, int32_t length);

// The first word that names `code` (with `sub_code` where the word family
// shares one code), in capitals, as messages name a function; "" for none.
const char* FunctionWordText(uint8_t code, uint8_t sub_code);

// Arity classes: 0 none or one, 1 one, 2 two, 3 three, 4 JSON rules,
// 5 aggregates, 6 never acceptable, 7 variadic rules, 8 four, 9 three to
// five. With `optional`, fewer arguments are accepted and the call is
// recorded with the class's maximum.
struct ArityRule {
  uint8_t arity_class;
  bool optional;
};
ArityRule ArityOf(uint8_t code);

// Whether a call's FunctionArgList carries its word's sub-code: the codes
// whose words differ by it (NOW and SYSDATE, AVG and the variances, TO_CHAR
// and DATE_FORMAT, TO_DATE and STR_TO_DATE, the logarithms, the date parts,
// the trigonometry, CHAR), the codes typed by it (CAST and CONVERT by their
// target, the date moves by their unit) and REGEXP with NOT REGEXP.
bool CallCarriesSubCode(uint8_t code);

// Whether `given` arguments are acceptable for `code` under `rule`;
// `recorded` receives the count the call is recorded with.
bool AcceptArgumentCount(uint8_t code, ArityRule rule, int32_t given, int32_t& recorded);
// The code a call of a count AcceptArgumentCount refuses answers: an odd
// count of JSON_OBJECT MySQL's parameter-count error (8526, which MySQL
// clients see as 1582), any other the function error (kFunctionError).
int32_t ArgumentCountRefusal(uint8_t code);
// A call's record counts its arguments in one byte: a call of more than
// kMostRecordedArguments is refused with MySQL's parameter-count error
// naming the function (8535, 1582 for MySQL clients), not as a syntax error.
inline constexpr int32_t kMostRecordedArguments = 255;
int32_t TooManyArgumentsRefusal();

// What a call that leaves arguments out is given in their place, after the
// arguments it has: an empty format text (TO_CHAR, TO_DATE and their MySQL
// names with one argument), or a number of omitted-argument values.
struct OmittedArguments {
  bool empty_format;
  int32_t values;
};
OmittedArguments OmittedArgumentsOf(uint8_t code, int32_t given);

// Whether a function word written without "(" is still a call of its
// code: the functions that take no arguments (NOW, CURRENT_DATE, PI ...).
// USER, SESSION_USER and SYSTEM_USER are calls only with their parentheses,
// as in MySQL: bare, the word names a column (mysql.user's).
bool CallsWithoutParentheses(uint8_t code);

// The words that are calls without "(" in a condition too, where any other
// function word alone names a column: CASE, INTERVAL, the typed literals
// and the current-time words of standard SQL.
bool IsBareCallWordText(const char* text, int32_t length);

}  // namespace trelun
