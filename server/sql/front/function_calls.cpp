/*
 * Turns one function call among an expression's tokens into steps on the state's postfix queue and
 * operator stack. GetFunctionCode first decides whether a word starts a call and gives its code;
 * ParseFunctionCall then takes that code, hands it to the parser for its syntax and removes the
 * call's steps again if that fails. Calls without a parser of their own are read here, as generic
 * or aggregate calls: the function's step is pushed, then a left parenthesis, then the arguments
 * are queued, and Unwind closes the call. A call that succeeds leaves range.end on its last token,
 * not one behind it.
 */
#include "server/sql/front/function_calls.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/sql/front/call_steps.h"
#include "server/sql/front/case_call.h"
#include "server/sql/front/cast_call.h"
#include "server/sql/front/date_calls.h"
#include "server/sql/front/group_concat_call.h"
#include "server/sql/front/name_const_call.h"
#include "server/sql/front/sequence_value_call.h"
#include "server/sql/front/text_calls.h"
#include "core/session/expression_class.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/expression_steps.h"
#include "core/parse/function_words.h"
#include "server/sql/front/parse_sql.h"
#include "core/session/constant_record.h"
#include "server/sql/functions/function_folding.h"
#include "core/parse/function_codes.h"

namespace trelun {
namespace {

constexpr uint8_t kSequenceCode = 51;
constexpr uint8_t kSimilarityCode = 237;
constexpr uint8_t kJsonObjectAggCode = 90;
constexpr uint8_t kArityJson = 4;
constexpr uint8_t kArityAggregate = 5;

// ParseCallOfCode asks this before it looks for a parser, so a code listed here is refused
// whatever the branches below could do with it. Code 0, which GetFunctionCode returns for "not a
// call", falls in the first range.
bool IsRejectedCode(uint8_t c) {
  return c <= 49 || c == 52 || c == 53 || c == 56 || c == 57 || (c >= 93 && c <= 104) || c == 107 || c == 108 ||
         c == 118 || c == 228 || c == 255;
}

// A call of more arguments than its record counts, refused naming the
// function as written.
int32_t RefuseTooManyArguments(ExprParseState& state, int32_t word) {
  if (ParseSessionView* session = state.parser->session; session != nullptr) {
    // A token is a pointer with a length, while the message text is passed as a C string; the copy
    // supplies the terminator.
    const std::string name(TokenWord(state, word), static_cast<size_t>(TokenLength(state, word)));
    session->SetMessageText(name.c_str());
  }
  return FailAt(state, TooManyArgumentsRefusal(), word);
}

// INTERVAL (e) unit is the operand of date arithmetic, INTERVAL(n, ...) the
// list function.
bool UnitFollowsParens(ExprParseState& state, int32_t word) {
  // The search starts behind the "(", at word + 2. In INTERVAL ( 3 ) DAY with INTERVAL at 0, the
  // closing parenthesis is found at 3 and the unit looked up at 4. A result of 0 means the
  // parenthesis is never closed.
  const int32_t close = FindClosingParen(state, word + 2);
  return close != 0 && close + 1 < TokenCount(state) && IntervalUnitOf(state, close + 1) != 0;
}

// DATE, TIME and TIMESTAMP are typed literals before a quoted text, calls
// otherwise; the other date calls always take their own syntax.
bool TakesDateSyntax(ExprParseState& state, uint8_t code, int32_t word) {
  if (code != function_code::kDate && code != function_code::kTime && code != function_code::kTimestamp) return true;
  return word + 1 < TokenCount(state) && TokenId(state, word + 1) == token::kString;
}

// Calls with a syntax of their own; their parsers are not part of this one.
bool HasOwnSyntax(ExprParseState& state, uint8_t c, int32_t word) {
  switch (c) {
    case kStoredFunctionCode: return true;
    case function_code::kDate:
    case function_code::kTime:  // typed literals DATE '...' and TIME '...'
      return word + 1 < TokenCount(state) && TokenId(state, word + 1) != token::kOpenParen;
    default: return false;
  }
}

// VALUES( column ): its argument names one column, [[db.]table.]column,
// as the value is read from the new row's cell of that column.
bool NamesOneColumn(ExprParseState& state, int32_t first, int32_t close) {
  // Names stand at every second token from `first`, with dots between them. For db.t.c the last
  // name is at offset 4, hence the limit; a fourth part would be at 6. At or past `close` the id
  // becomes a closing parenthesis, so an empty list, a trailing dot and a `close` of 0 (no
  // parenthesis found) all give false.
  for (int32_t i = first;; i += 2) {
    const KeywordID id = i < close ? TokenId(state, i) : token::kCloseParen;
    if (id != token::kName && !IsKeyword(id)) return false;
    if (i + 1 == close) return i - first <= 4;
    if (TokenId(state, i + 1) != token::kDot) return false;
  }
}

// Whether a function word not followed by "(" is still a call: the
// functions without arguments (NOW, CURRENT_DATE, PI ...), CASE, INTERVAL
// and the typed literals DATE, TIME and TIMESTAMP before a quoted text. Any
// other function word alone is a name (a column `day`, `year`, `hour` ...).
bool StandsWithoutParens(ExprParseState& state, uint8_t code, int32_t word) {
  if (code == function_code::kCase || code == function_code::kInterval) return true;
  if (code == function_code::kDate || code == function_code::kTime || code == function_code::kTimestamp) {
    return TakesDateSyntax(state, code, word);
  }
  return CallsWithoutParentheses(code);
}

// Given argument count between "(" (before `first`) and `close`.
int32_t CountArguments(ExprParseState& state, int32_t first, int32_t close, uint8_t code) {
  // Counts separators outside inner parentheses, plus one: (a, g(b, c)) has one at depth 1 and
  // gives 2. Empty arguments are counted as well; ParseArguments is what refuses them. What
  // separates here must agree with IsSeparator, or the recorded count would differ from the
  // arguments queued.
  if (first >= close) return 0;
  int32_t count = 1;
  int32_t depth = 1;
  for (int32_t i = first; i < close; ++i) {
    const KeywordID id = TokenId(state, i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (depth == 1 && (id == token::kComma || (code == function_code::kPosition && TokenIs(state, i, "IN")))) ++count;
  }
  return count;
}

// POSITION(a IN b) has IN where other calls have a comma. `commasOnly` is set for aggregates,
// which are split at commas alone.
bool IsSeparator(ExprParseState& state, int32_t i, uint8_t code, bool commasOnly) {
  const KeywordID id = TokenId(state, i);
  return id == token::kComma || (!commasOnly && code == function_code::kPosition && TokenIs(state, i, "IN"));
}


// Evaluates a constant aggregate argument now and queues its value as a single operand. Two
// results are not errors but leave the expression to be evaluated later: a function that cannot be
// evaluated here, and a value that no constant record can hold. Any other failure ends the parse.
// Without foldCalls the evaluator is given no folder for calls.
int32_t QueueFolded(ExprParseState& state, uint32_t root) {
  ValueCell value{};
  const CallFolder* calls = state.parser->foldCalls ? &ServerCallFolder() : nullptr;
  const int32_t code = EvaluateFunctionNode(*state.arena, state.arena->ScratchPool(), root, value, calls);
  if (code == kInvalidFunctionType) return QueueStep(state, kStepNode, root);  // kept for run time
  if (code != kOk) return code;
  uint32_t constant = 0;
  const int32_t stored = StoreConstant(state, value, constant);
  if (stored == kInvalidDataType) return QueueStep(state, kStepNode, root);  // a value no constant holds
  if (stored != kOk) return stored;
  return QueueStep(state, kStepOperand, constant);
}

// Parses the arguments between `first` and `close`, each in a nested state.
int32_t ParseArguments(ExprParseState& state, int32_t first, int32_t close, uint8_t code, bool aggregate) {
  // "()" queues nothing and succeeds; whether a call may be empty was settled by the argument
  // count before this runs.
  if (first >= close) return kOk;  // "()"
  ExprParseState nested;
  PrepareNestedState(state, nested);
  int32_t result = kOk;
  int32_t start = first;
  int32_t depth = 1;
  // The loop includes `close` itself, which ends the last argument. For f(a, b) with f at 0,
  // `first` is 2 and `close` is 5: the comma at 3 ends the range 2 to 3, and `close` ends the
  // range 4 to 5.
  for (int32_t i = first; i <= close && result == kOk; ++i) {
    const KeywordID id = i < close ? TokenId(state, i) : token::kCloseParen;
    if (i < close && id == token::kOpenParen) ++depth;
    if (i < close && id == token::kCloseParen) --depth;
    const bool ends = i == close || (depth == 1 && IsSeparator(state, i, code, aggregate));
    if (!ends) continue;
    // Catches (a,,b) as well as (a,): after the last comma `start` equals `close`, so the final
    // pass finds nothing between them.
    if (i == start) {
      // An empty argument has no value to stand for.
      result = FailAt(state, kExpectedExpression, i);
      break;
    }
    TokenRange range{};
    range.first = start;
    range.end = i;
    // One nested state serves all the arguments. Clearing the root keeps the check after the parse
    // from mistaking the previous argument's root for this one's.
    nested.text_length = 0;
    nested.root = 0;
    result = ParseSqlExpression(nested, range, 0);
    if (result != kOk) {
      // The nested state records the error in its own field; without this copy the caller would
      // not learn where the argument failed.
      state.error_position = nested.error_position;
      break;
    }
    if (nested.root == 0) {
      result = FailAt(state, kExpectedExpression, start);
      break;
    }
    AppendText(state, nested.text, nested.text_length >= kExpressionTextSize ? 0 : nested.text_length);
    // The separator goes into the call's text as written, so POSITION keeps its IN. Aggregates
    // leave their commas out.
    if (i < close && !aggregate) AppendToken(state, i);
    const bool foldable = aggregate && GetExpressionClass(*state.arena, nested.root) == kClassConstant;
    result = foldable ? QueueFolded(state, nested.root) : QueueArgument(state, nested.root, nested.root_collation);
    start = i + 1;
  }
  // Failures inside the loop break instead of returning, so that the nested state is freed on each
  // path that prepared it.
  ExprParseState::Free(&nested);
  return result;
}


// An empty format text: a VARCHAR of one zero byte.
int32_t PushEmptyFormat(ExprParseState& state) { return PushEmptyConstant(state, ValueType::Varchar, 25, 1); }

// Runs after ParseArguments, so the values standing for omitted arguments follow the written ones
// in the queue. A call gets either the empty format or a number of omitted values, not both.
int32_t AddOmittedArguments(ExprParseState& state, uint8_t code, int32_t given) {
  const OmittedArguments omitted = OmittedArgumentsOf(code, given);
  if (omitted.empty_format) return PushEmptyFormat(state);
  for (int32_t k = 0; k < omitted.values; ++k) {
    if (int32_t rc = PushOmittedArgument(state); rc != kOk) return rc;
  }
  return kOk;
}

// CHAR(n, ... USING set): the arguments end before USING, and the set's
// byte plus one goes into the call's sub-code (0: no USING, the bytes
// stay bytes). 85 for a set no converter knows.
int32_t CharUsingClause(ExprParseState& state, uint8_t code, int32_t word, int32_t close, OperatorStep& step,
                        int32_t& arguments_end) {
  // The clause is recognised only when USING is the last token but one and something precedes it.
  // In CHAR ( 77 USING utf8 ) with CHAR at 0, `close` is 5 and USING is at 3, behind the first
  // argument at 2, so the arguments end at 3.
  if (code != function_code::kChar || close - 2 <= word + 2 || !TokenIs(state, close - 2, "USING")) return kOk;
  uint8_t byte = 0;
  const std::string_view name(TokenWord(state, close - 1), static_cast<size_t>(TokenLength(state, close - 1)));
  if (!CastCharsetByte(name, true, byte)) return FailAt(state, kUnknownCharacterSet, close - 1);
  step.sub_code = static_cast<uint8_t>(byte + 1);
  arguments_end = close - 2;
  return kOk;
}

int32_t ParseGenericCall(ExprParseState& state, TokenRange& range, uint8_t code, ArityRule rule,
                         uint8_t& resultKind) {
  const int32_t word = range.first;
  const bool json = rule.arity_class == kArityJson;
  // The flag belongs to the parser, not to this call's steps, so ParseFunctionCall does not take
  // it back when the call fails further on.
  if (!json && code >= 240 && code <= 243) state.parser->usesLockFunction = 1;
  AppendToken(state, word);
  if (int32_t rc = PushOperator(state, FunctionStep(state, code, word)); rc != kOk) return rc;
  // Points at the function's own entry on the operator stack; the sub-code and argument count
  // found below are written straight into it before the call is unwound.
  OperatorStep* step = PushedTop(state);
  const int32_t limit = json ? TokenCount(state) : range.end;
  // A call word that ends the range has no arguments to read. Its step stays on the operator stack
  // without a parenthesis above it, and resultKind keeps the value the caller gave it.
  if (!json && word == range.end - 1) {
    range.end = word;
    return kOk;
  }
  const bool parens = word + 1 < limit && TokenId(state, word + 1) == token::kOpenParen;
  int32_t close = word;
  if (parens) {
    AppendText(state, "(", 1);
    close = FindClosingParen(state, word + 2);
    if (close == 0) return FailAt(state, kFunctionError, word);
    int32_t arguments_end = close;
    if (int32_t rc = CharUsingClause(state, code, word, close, *step, arguments_end); rc != kOk) return rc;
    const int32_t given = CountArguments(state, word + 2, arguments_end, code);
    int32_t recorded = 0;
    if (!AcceptArgumentCount(code, rule, given, recorded)) return FailAt(state, ArgumentCountRefusal(code), word);
    // The count is stored in one byte, so the limit is checked before the cast. The recorded count
    // comes from AcceptArgumentCount and is kept apart from the number written, which
    // AddOmittedArguments needs.
    if (recorded > kMostRecordedArguments) return RefuseTooManyArguments(state, word);
    step->count = static_cast<uint8_t>(recorded);
    if (code == function_code::kDateAdd || code == function_code::kDateSub) {
      step->sub_code = MovedUnitOfCall(state, word + 2, close);
    }
    if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) return rc;
    if (int32_t rc = ParseArguments(state, word + 2, arguments_end, code, false); rc != kOk) return rc;
    if (!json && rule.optional) {
      if (int32_t rc = AddOmittedArguments(state, code, given); rc != kOk) return rc;
    }
  } else if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) {
    return rc;
  }
  // Calls with and without parentheses arrive here with the same stack, the function's step under
  // a left parenthesis, because the parenthesis is pushed even where none was written.
  if (int32_t rc = Unwind(state); rc != kOk) return rc;
  if (parens && close < range.end) AppendText(state, ")", 1);
  resultKind = kCallResultValue;
  // For ABS ( x ) with ABS at token 4 this is 7, the closing parenthesis. Without parentheses
  // `close` is still the function word itself.
  range.end = close;
  return kOk;
}

// AVG's code is also used with other sub-codes, and those refuse DISTINCT. kFirstAggregate is
// COUNT.
bool TakesDistinct(uint8_t code, uint8_t sub_code) {
  namespace fc = function_code;
  if (code == fc::kAvg) return sub_code == 0;
  return code == fc::kFirstAggregate || code == fc::kSum || code == fc::kMin || code == fc::kMax ||
         code == fc::kGroupConcat;
}

int32_t ParseAggregateCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  AppendToken(state, word);
  OperatorStep function = FunctionStep(state, code, word);
  // This count stands unless COUNT(DISTINCT ...) replaces it below; for the other aggregates the
  // number of arguments written is only checked.
  function.count = code == kJsonObjectAggCode ? 2 : 1;
  if (int32_t rc = PushOperator(state, function); rc != kOk) return rc;
  OperatorStep* step = PushedTop(state);
  if (word + 1 >= TokenCount(state) || TokenId(state, word + 1) != token::kOpenParen) {
    return FailAt(state, kFunctionError, word + 1);
  }
  AppendText(state, "(", 1);
  int32_t at = word + 2;
  if (at >= range.end) return FailAt(state, kFunctionError, at);
  if (TokenIs(state, at, "DISTINCT")) {
    // MySQL's grammar takes DISTINCT in COUNT, SUM, AVG, MIN, MAX and
    // GROUP_CONCAT only.
    if (!TakesDistinct(code, step->sub_code)) return FailAt(state, kExpectedExpression, at);
    AppendText(state, "DISTINCT ", 0);
    step->flag = 1;
    if (++at >= range.end) return FailAt(state, kFunctionError, at);
  }
  // `at` is already past DISTINCT, so both the search and the count below begin at the first
  // argument.
  const int32_t close = FindClosingParen(state, at);
  if (close == 0) return FailAt(state, kFunctionError, word);
  if (int32_t rc = PushOperator(state, MakeOperatorStep(kLeftParenthesisCode)); rc != kOk) return rc;
  int32_t recorded = 0;
  const int32_t given = CountArguments(state, at, close, code);
  // COUNT(DISTINCT a, b, ...) counts the distinct rows of its arguments.
  const bool distinct_count = step->flag == 1 && code == function_code::kFirstAggregate;
  if (distinct_count && given > kMostRecordedArguments) return RefuseTooManyArguments(state, word);
  // COUNT(DISTINCT a, b) records 2 here and skips the arity check. COUNT(DISTINCT) with nothing
  // behind it goes on to that check like any other aggregate.
  if (distinct_count && given >= 1) {
    step->count = static_cast<uint8_t>(given);
  } else if (!AcceptArgumentCount(code, ArityRule{kArityAggregate, false}, given, recorded)) {
    return FailAt(state, kFunctionError, word);
  }
  // The star counts only when it is the sole token between the parentheses. It is queued as an
  // operand directly, since ParseArguments would try to read it as an expression.
  if (close == at + 1 && TokenId(state, at) == token::kStar) {
    // COUNT(*): a column without a name.
    AppendText(state, "*", 1);
    uint8_t* place = nullptr;
    uint32_t offset = 0;
    if (NewRecord(state, 25, place, offset) != kOk) return kOutOfMemory;
    OperandRecord head{};
    head.kind = static_cast<uint8_t>(OperandKind::kColumn);
    head.length = 1;
    StoreRecord(place, head);
    if (int32_t rc = QueueStep(state, kStepOperand, offset); rc != kOk) return rc;
  } else if (int32_t rc = ParseArguments(state, at, close, code, true); rc != kOk) {
    return rc;
  }
  if (int32_t rc = Unwind(state); rc != kOk) return rc;
  AppendText(state, ")", 1);
  resultKind = kCallResultValue;
  range.end = close;
  return kOk;
}

}  // namespace

// Returns 0 when the word is an ordinary name. Only the code is returned; the word's sub-code and
// the similarity mark are passed on through `state`.
uint8_t GetFunctionCode(ExprParseState& state, int32_t index) {
  const KeywordID id = TokenId(state, index);
  const bool parenNext = index + 1 < TokenCount(state) && TokenId(state, index + 1) == token::kOpenParen;
  const FunctionWord word = FunctionWordOfToken(id, TokenWord(state, index), TokenLength(state, index));
  if (word.code != 0) {
    if (!parenNext && !StandsWithoutParens(state, word.code, index)) return 0;
    // INTERVAL 3 DAY and INTERVAL(3) DAY keep the date arithmetic code. INTERVAL(3, 1, 5) has no
    // unit behind its parenthesis and becomes the list function, as does INTERVAL as the very last
    // token.
    if (word.code == function_code::kInterval &&
        (index + 1 >= TokenCount(state) || (parenNext && !UnitFollowsParens(state, index)))) {
      return function_code::kIntervalList;
    }
    if (word.code == kSimilarityCode) state.similarity_flag = 1;
    if (word.sub_code != 0) state.sub_code = word.sub_code;
    return word.code;
  }
  if (id != token::kName && !IsKeyword(id)) return 0;
  if (index + 1 >= TokenCount(state) || TokenId(state, index + 1) != token::kDot) return 0;
  char name[ServerSqlParser::kNameBufferSize];
  if (state.parser->GetNameToken(TokenWord(state, index), TokenLength(state, index), name) == 0) return 0;
  const ExpressionSeams* seams = state.parser->expressionSeams;
  // What is left is a name followed by a dot. If it names a table or database of the FROM list,
  // this is a qualified column and not a call; NEW and OLD are ruled out next in the same way.
  if (seams != nullptr && (seams->NamesTableSlot(name) || seams->IsFromSchema(name))) return 0;
  if (id == keyword::kNew || id == keyword::kOld) return 0;
  return kSequenceCode;
}

bool NamesColumnOrVariable(ExprParseState& state, int32_t index) {
  const KeywordID id = TokenId(state, index);
  if (id != token::kName && !IsKeyword(id)) return false;
  char upper[ServerSqlParser::kUpperNameBufferSize];
  int32_t length = 0;
  ServerSqlParser& parser = *state.parser;
  // The two name helpers report in opposite ways: GetUpperName returns 0 on success, GetNameToken
  // returns 0 on failure.
  if (parser.GetUpperName(TokenWord(state, index), TokenLength(state, index), upper, length) != 0) return false;
  if (parser.IsKnownColumnName(upper)) return true;
  // Variables are looked for only inside a routine and only after the columns, by the name from
  // GetNameToken rather than its upper-case form.
  ExpressionSeams* seams = parser.expressionSeams;
  if (seams == nullptr || !seams->InRoutine()) return false;
  char name[ServerSqlParser::kNameBufferSize];
  int32_t number = 0;
  return parser.GetNameToken(TokenWord(state, index), TokenLength(state, index), name) != 0 &&
         seams->FindRoutineVariable(name, number);
}

bool IsBareCallWord(const ExprParseState& state, int32_t index) {
  return index >= 0 && index < TokenCount(state) && IsBareCallWordText(TokenWord(state, index), TokenLength(state, index));
}

// `index` is the first token behind the opening parenthesis, so the depth starts at 1. From index
// 1 in ( a ( b ) ) the parenthesis at 4 brings the depth back to 1 and the one at 5 ends the
// search. 0 can mean "not found" because the opening parenthesis always stands before the result.
int32_t FindClosingParen(const ExprParseState& state, int32_t index) {
  int32_t depth = 1;
  for (int32_t i = index; i >= 0 && i < TokenCount(state); ++i) {
    const char* w = TokenWord(state, i);
    if (TokenLength(state, i) != 1) continue;
    if (w[0] == '(') ++depth;
    if (w[0] == ')' && --depth == 0) return i;
  }
  return 0;
}

namespace {

// FUNCTION db.name does not exist, as MySQL names the function: in the
// current database.
int32_t NoSuchFunction(ExprParseState& state, int32_t word) {
  ServerSqlParser& parser = *state.parser;
  std::string name;
  int32_t at = word;
  if (word + 2 < TokenCount(state) && TokenId(state, word + 1) == token::kDot) {
    // db.name(...): the database it names.
    name.append(TokenWord(state, word), static_cast<size_t>(TokenLength(state, word))).append(".");
    at = word + 2;
  } else if (std::string_view database;
             parser.session != nullptr && parser.session->CurrentDatabaseName(database) && !database.empty()) {
    name.append(database).append(".");
  }
  name.append(TokenWord(state, at), static_cast<size_t>(TokenLength(state, at)));
  // The name is built at full length and cut to the parser's message buffer here. Without a
  // current database it stays unqualified.
  std::snprintf(parser.messageArgument, sizeof parser.messageArgument, "%s", name.c_str());
  if (parser.session != nullptr) parser.session->SetMessageText(parser.messageArgument);
  return FailAt(state, kFunctionDoesNotExist, word);
}

// The order of the tests matters: calls with their own parser are taken out before the arity
// lookup, which would otherwise send them to the generic or aggregate parser. DATE(x), TIME(x) and
// TIMESTAMP(x) pass the date branch because no quoted text follows the word.
int32_t ParseCallOfCode(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  const int32_t word = range.first;
  if (IsRejectedCode(code)) return FailAt(state, kInvalidFunctionType, word);
  if (code == function_code::kCase) return ParseCaseCall(state, range, resultKind);
  if (code == function_code::kConvert || code == function_code::kCast) {
    return ParseCastCall(state, range, code, resultKind);
  }
  if (code == function_code::kSubstring || code == function_code::kTrim) {
    return ParseTextCall(state, range, code, resultKind);
  }
  if (IsDateCall(code) && TakesDateSyntax(state, code, word)) return ParseDateCall(state, range, code, resultKind);
  if (code == function_code::kNameConst) return ParseNameConst(state, range, resultKind);
  if (code == kSequenceCode) return ParseSequenceValue(state, range, resultKind);
  if (code == function_code::kGroupConcat) return ParseGroupConcat(state, range, resultKind);
  // No stored function can be made yet: a name no built-in function has
  // names none.
  if (code == kStoredFunctionCode) return NoSuchFunction(state, word);
  if (HasOwnSyntax(state, code, word)) return FailAt(state, kUnderDevelopment, word);
  // The bounds test comes first so that word + 2 is a token when the search starts. An unclosed
  // parenthesis gives 0, which NamesOneColumn refuses.
  if (code == function_code::kInsertedValue && (word + 2 >= TokenCount(state) ||
                                                !NamesOneColumn(state, word + 2, FindClosingParen(state, word + 2)))) {
    return FailAt(state, kFunctionError, word);
  }
  ArityRule rule = ArityOf(code);
  // PERIOD_ADD shares its code with other functions, so its fixed count of two arguments has to be
  // chosen by the word itself.
  if (code == function_code::kDateParts && TokenIs(state, word, "PERIOD_ADD")) rule = ArityRule{2, false};
  if (rule.arity_class == kArityAggregate) return ParseAggregateCall(state, range, code, resultKind);
  return ParseGenericCall(state, range, code, rule, resultKind);
}

}  // namespace

int32_t ParseFunctionCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind) {
  // A call that fails leaves none of its steps behind, whichever parser
  // read it and wherever it stopped.
  const int32_t queued = state.postfix.GetCount();
  // Both counts are taken before anything is read, so the rollback stops at the steps of the
  // surrounding expression. Only these two lists are restored, not the text already appended.
  const int32_t stacked = state.operators.Count();
  const int32_t code_read = ParseCallOfCode(state, range, code, resultKind);
  if (code_read != kOk) {
    state.postfix.TruncateTo(queued);
    while (state.operators.Count() > stacked) state.operators.Pop();
  }
  return code_read;
}

// QueueFolded depends on kInvalidDataType being passed through unchanged: it tells a value without
// a constant form from a real failure.
int32_t StoreConstant(ExprParseState& state, const ValueCell& value, uint32_t& offset) {
  return WriteConstantRecord(*state.arena, value, offset);
}

}  // namespace trelun
