// Function calls of the client: the aggregates of one argument and the
// calls of a fixed argument count and no syntax of their own, written as
// the server's call readers write them (function entry, marker, one argument per stretch between
// commas, the omitted-argument value where a call leaves one out).
#include <cstring>

#include "client/parser/expression_state.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/function_words.h"
#include "core/parse/keyword_ids.h"
#include "core/memory/arena_pool.h"
#include "core/session/constant_folding.h"
#include "core/session/constant_record.h"
#include "core/session/expression_class.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun::client {
namespace {

constexpr int32_t kArityAggregateClass = 5;
constexpr uint8_t kTrimCode = 167;

// The calls the client reads with the server's generic reader: times and
// dates without arguments or with a format, numbers, texts and their
// lengths, the JSON constructors and the JSON readers of one document.
bool ClientCalls(uint8_t code) {
  return code == 50 || code == 54 || code == 55 || (code >= 58 && code <= 73) || (code >= 74 && code <= 79) ||
         code == 91 || code == 92 || code == 110 || code == 111 || (code >= 113 && code <= 117) || code == 131 ||
         code == 132 || code == 134 || code == 135 || code == 137 || code == 138 || code == 140 || code == 141 ||
         code == 146 || (code >= 150 && code <= 166) || code == 170 || code == 171 || (code >= 223 && code <= 225) ||
         code == 237 || code == 246;
}

// The calls the client's dialect refuses as no function of its own:
// CHECKCHILD, JSON_ARRAY_APPEND, JSON_QUOTE, JSON_UNQUOTE and ISNULL.
bool RefusedCall(uint8_t code) { return code == 56 || code == 109 || code == 112 || code == 126 || code == 149; }

FunctionWord WordAt(ExpressionState& s, int32_t i) {
  return FunctionWordOfToken(s.Id(i), s.Tokens().words[i], static_cast<int32_t>(s.Tokens().lengths[i]));
}

}  // namespace

int32_t ClosingParenOf(ExpressionState& s, int32_t from) {
  int32_t depth = 1;
  for (int32_t i = from; i >= 0 && i < s.WordCount(); ++i) {
    if (s.Tokens().lengths[i] != 1) continue;
    const char c = s.Tokens().words[i][0];
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i;
  }
  return 0;
}

namespace {

int32_t CountArguments(ExpressionState& s, int32_t first, int32_t close) {
  if (first >= close) return 0;
  int32_t count = 1;
  int32_t depth = 1;
  for (int32_t i = first; i < close; ++i) {
    const KeywordID id = s.Id(i);
    if (id == token::kOpenParen) ++depth;
    if (id == token::kCloseParen) --depth;
    if (depth == 1 && id == token::kComma) ++count;
  }
  return count;
}

// A lone column is queued as its operand record, anything else as its root.
void QueueArgument(ExpressionState& s, uint32_t root) {
  const ExprNodeRecord node = LoadRecord<ExprNodeRecord>(s.Parser().RecordAt(root));
  if (node.op == 0 && node.left_kind == kOperandIsValue && node.right_kind == kNoRightOperand &&
      GetExpressionClass(s.Parser().Document(), root) == kClassColumn) {
    s.Queue(kItemOperand, node.left);
    return;
  }
  s.Queue(kItemNode, root);
}

// An aggregate's constant argument is stored folded, as the server's parser
// stores it; a call in it is not folded (the client has no function
// table): the server's binder folds it.
int32_t QueueFolded(ExpressionState& s, uint32_t root) {
  ValueCell value{};
  CTrelunBufferPool pool;
  const int32_t code = EvaluateFunctionNode(s.Parser().Document(), pool, root, value, nullptr);
  if (code == kInvalidFunctionType) {
    s.Queue(kItemNode, root);
    return kOk;
  }
  if (code != kOk) return code;
  uint32_t constant = 0;
  const int32_t stored = WriteConstantRecord(s.Parser().Document(), value, constant);
  if (stored == kInvalidDataType) {
    s.Queue(kItemNode, root);
    return kOk;
  }
  if (stored != kOk) return stored;
  s.Queue(kItemOperand, constant);
  return kOk;
}

int32_t ParseArguments(ExpressionState& s, int32_t first, int32_t close, bool aggregate) {
  if (first >= close) return kOk;
  ExpressionState nested(s.Parser(), s.Tokens());
  int32_t start = first;
  int32_t depth = 1;
  for (int32_t i = first; i <= close; ++i) {
    const KeywordID id = i < close ? s.Id(i) : token::kCloseParen;
    if (i < close && id == token::kOpenParen) ++depth;
    if (i < close && id == token::kCloseParen) --depth;
    if (i != close && !(depth == 1 && id == token::kComma)) continue;
    // An empty argument has no value to stand for.
    if (i == start) return s.Fail(kExpectedExpression, i);
    uint32_t root = 0;
    if (int32_t rc = ParseClientExpression(nested, start, i, root); rc != kOk) return s.Fail(rc, nested.errorPosition);
    if (root == 0) return s.Fail(kExpectedExpression, start);
    if (aggregate && GetExpressionClass(s.Parser().Document(), root) == kClassConstant) {
      if (int32_t rc = QueueFolded(s, root); rc != kOk) return rc;
    } else {
      QueueArgument(s, root);
    }
    start = i + 1;
  }
  return kOk;
}

// An operand record of no payload bytes but zeros, queued as an argument.
int32_t QueueEmptyOperand(ExpressionState& s, ValueType type, OperandKind kind, uint32_t size, int32_t length) {
  uint8_t* place = nullptr;
  uint32_t offset = 0;
  if (AllocClientBytes(s.Parser().Document(), size, place, offset) != kOk) return kOutOfMemory;
  OperandRecord head{};
  head.type = static_cast<uint8_t>(type);
  head.kind = static_cast<uint8_t>(kind);
  head.length = length;
  StoreRecord(place, head);
  s.Queue(kItemOperand, offset);
  return kOk;
}

// What a call left out: TO_CHAR and TO_DATE with one argument get an
// empty format text; ROUND, TRUNCATE, LOG and FROM_UNIXTIME with one
// argument and RAND with none the omitted-argument value (type 19).
int32_t AddOmittedArguments(ExpressionState& s, uint8_t code, int32_t given) {
  const OmittedArguments omitted = OmittedArgumentsOf(code, given);
  if (omitted.empty_format) return QueueEmptyOperand(s, ValueType::Varchar, OperandKind::kLiteral, 25, 1);
  for (int32_t k = 0; k < omitted.values; ++k) {
    if (int32_t rc = QueueEmptyOperand(s, ValueType::AbsentOperand, OperandKind::kLiteral, 28, 4); rc != kOk) {
      return rc;
    }
  }
  return kOk;
}

}  // namespace

int32_t OpenClientCall(ExpressionState& s, uint8_t code, int32_t count, uint8_t subCode) {
  if (int32_t rc = s.Push(code, static_cast<uint8_t>(count), subCode); rc != kOk) return rc;
  return s.Push(kLeftParenthesisCode);
}

void CloseClientCall(ExpressionState& s, int32_t close, int32_t& last) {
  while (s.StackCount() > 0 && s.Top()->code != kLeftParenthesisCode) s.PopToQueue();
  (void)s.Pop();
  last = close;
}

int32_t ParseClientArgument(ExpressionState& s, int32_t first, int32_t end) {
  ExpressionState nested(s.Parser(), s.Tokens());
  uint32_t root = 0;
  if (int32_t rc = ParseClientExpression(nested, first, end, root); rc != kOk) return s.Fail(rc, nested.errorPosition);
  if (root == 0) return s.Fail(kExpectedExpression, first);
  QueueArgument(s, root);
  return kOk;
}

namespace {

// COUNT, AVG (and the variances), MIN, MAX, SUM and the bit aggregates of
// one argument, "*" among them; DISTINCT is not in the client's dialect.
int32_t ParseAggregate(ExpressionState& s, int32_t word, int32_t end, const FunctionWord& function, int32_t& last) {
  if (word + 1 >= s.WordCount() || s.Id(word + 1) != token::kOpenParen) return s.Fail(kFunctionError, word + 1);
  const int32_t at = word + 2;
  if (at >= end) return s.Fail(kFunctionError, at);
  if (s.WordIs(at, "DISTINCT")) return s.Fail(kExpectedExpression, at);
  const int32_t close = ClosingParenOf(s, at);
  if (close == 0) return s.Fail(kFunctionError, word);
  int32_t recorded = 0;
  if (!AcceptArgumentCount(function.code, ArityOf(function.code), CountArguments(s, at, close), recorded)) {
    return s.Fail(kFunctionError, word);
  }
  if (int32_t rc = OpenClientCall(s, function.code, 1, function.sub_code); rc != kOk) return rc;
  // COUNT(*): a column without a name.
  const int32_t rc = close == at + 1 && s.Id(at) == token::kStar
                         ? QueueEmptyOperand(s, ValueType::None, OperandKind::kColumn, 25, 1)
                         : ParseArguments(s, at, close, true);
  if (rc != kOk) return rc;
  CloseClientCall(s, close, last);
  return kOk;
}

// TRIM takes three arguments in the client's dialect; the server reads
// MySQL's TRIM([BOTH | LEADING | TRAILING] [r] FROM s) instead, which the
// client does not send yet.
int32_t ParseTrim(ExpressionState& s, int32_t word) {
  if (word + 1 >= s.WordCount() || s.Id(word + 1) != token::kOpenParen) return s.Fail(kFunctionError, word + 1);
  const int32_t close = ClosingParenOf(s, word + 2);
  if (close == 0 || CountArguments(s, word + 2, close) != 3) return s.Fail(kFunctionError, word);
  return s.Fail(kUnderDevelopment, word);
}

}  // namespace

bool IsBareCall(ExpressionState& state, int32_t i) {
  const uint8_t code = WordAt(state, i).code;
  return ClientCalls(code) && CallsWithoutParentheses(code);
}

int32_t ParseBareCall(ExpressionState& state, int32_t word) {
  const FunctionWord function = WordAt(state, word);
  return state.Push(function.code, 0, function.sub_code);
}

uint8_t FunctionCodeAt(ExpressionState& state, int32_t i) { return WordAt(state, i).code; }

int32_t ParseClientCall(ExpressionState& state, int32_t word, int32_t end, bool aggregates, int32_t& last) {
  const FunctionWord function = WordAt(state, word);
  const uint8_t code = function.code;
  if (code >= 80 && code <= 90 && !aggregates) return state.Fail(kExpectedExpression, word);
  if (RefusedCall(code)) return state.Fail(kInvalidFunctionType, word);
  if (IsCastCode(code)) return ParseClientCast(state, word, end, code, last);
  const ArityRule rule = ArityOf(code);
  if ((code >= 80 && code <= 84) || (code >= 86 && code <= 88)) return ParseAggregate(state, word, end, function, last);
  if (code == kTrimCode) return ParseTrim(state, word);
  if (code == 0 || !ClientCalls(code) || rule.arity_class == kArityAggregateClass) {
    return state.Fail(kUnderDevelopment, word);
  }
  if (word + 1 >= end || state.Id(word + 1) != token::kOpenParen) return state.Fail(kUnderDevelopment, word);
  const int32_t close = ClosingParenOf(state, word + 2);
  if (close == 0) return state.Fail(kFunctionError, word);
  const int32_t given = CountArguments(state, word + 2, close);
  int32_t recorded = 0;
  if (!AcceptArgumentCount(code, rule, given, recorded)) return state.Fail(ArgumentCountRefusal(code), word);
  if (recorded > kMostRecordedArguments) return state.Fail(TooManyArgumentsRefusal(), word);
  if (int32_t rc = OpenClientCall(state, code, recorded, function.sub_code); rc != kOk) return rc;
  if (int32_t rc = ParseArguments(state, word + 2, close, false); rc != kOk) return rc;
  if (rule.optional) {
    if (int32_t rc = AddOmittedArguments(state, code, given); rc != kOk) return rc;
  }
  CloseClientCall(state, close, last);
  return kOk;
}

}  // namespace trelun::client
