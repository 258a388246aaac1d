/*
 * Turns the text of a CHECK into a bound condition tree and can write it back in a uniform form.
 * Prepare splits the text into words, refuses forbidden ones, parses the rest into the arena and
 * has NameWalk write column numbers into the parsed operands. Text works from the same word list,
 * not from the tree, and relies on the marks BindNames leaves for words that name columns. The
 * original text is kept beside the splitter's copy, because quoted words are written back from it.
 */
#include "server/sql/evaluator/check_condition.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/sql/front/condition_parser.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/records/expression_records.h"

namespace trelun {
namespace {

// Room for the records of one condition and the values a row check
// preloads; a CHECK's text is short.
constexpr size_t kArenaBytes = 256 * 1024;
constexpr uint32_t kHeadBytes = 88;  // the statement head's place: no record has the handle 0
// One counter serves conditions and expressions together, so 256 limits their combined nesting.
constexpr uint32_t kMaxDepth = 256;

// Functions whose value is not the row's alone: the clock, chance, the
// session, the server. Also those that change state.
constexpr std::string_view kVolatileFunctions[] = {
    "BENCHMARK", "CONNECTION_ID", "CURDATE", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURTIME", "DATABASE", "FOUND_ROWS", "GET_LOCK", "IS_FREE_LOCK", "IS_USED_LOCK",
    "LAST_INSERT_ID", "LOAD_FILE", "LOCALTIME", "LOCALTIMESTAMP", "MASTER_POS_WAIT", "NOW", "RAND",
    "RELEASE_ALL_LOCKS", "RELEASE_LOCK", "ROW_COUNT", "SCHEMA", "SESSION_USER", "SLEEP", "SYSDATE", "SYSTEM_USER",
    "UNIX_TIMESTAMP", "USER", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "UUID", "UUID_SHORT", "VERSION",
};
// Of those, the ones a bare word calls.
constexpr std::string_view kBareCalls[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER",
                                           "LOCALTIME",    "LOCALTIMESTAMP", "UTC_DATE", "UTC_TIME",
                                           "UTC_TIMESTAMP"};

// Words that are operators: a "(" after one opens an operand, not a call.
constexpr std::string_view kOperatorWords[] = {"AND",  "BETWEEN", "CASE", "DIV",    "ELSE",  "ESCAPE", "IN",
                                               "IS",   "LIKE",    "MOD",  "NOT",    "OR",    "REGEXP", "RLIKE",
                                               "THEN", "WHEN",    "XOR",  "SOUNDS", "EXISTS"};

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// give for bytes above 127.
std::string Upper(std::string_view word) {
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The comparison is exact and the lists are in upper case, so callers pass the word through Upper
// first.
template <size_t N>
bool Listed(const std::string_view (&list)[N], std::string_view upper) {
  return std::find(std::begin(list), std::end(list), upper) != std::end(list);
}

// A first byte of 0x80 or more counts as a letter, so names outside ASCII qualify; numbers and
// operator signs do not.
bool IsPlainWord(std::string_view word) {
  if (word.empty()) return false;
  const auto first = static_cast<unsigned char>(word[0]);
  return std::isalpha(first) != 0 || first == '_' || first >= 0x80;
}

// The name a column operand carries, its quotes taken off.
std::string_view OperandName(const uint8_t* record) {
  const OperandRecord head = LoadRecord<OperandRecord>(record);
  if (head.length <= 0) return {};
  const char* name = reinterpret_cast<const char*>(record + sizeof head);
  std::string_view out = ReadTextField(name, static_cast<size_t>(head.length));
  if (out.size() >= 2 && out.front() == '`' && out.back() == '`') out = out.substr(1, out.size() - 2);
  return out;
}

// Binds every column operand of the tree to the table (table number 1).
class NameWalk {
 public:
  NameWalk(CServiceBson& arena, const CheckCondition::ColumnLookup& columns) : arena_(arena), columns_(columns) {}

  // Kind 1 is a node joining two conditions and kind 0 a single predicate. A zero handle or a
  // higher kind means nothing is there, which is how a missing second side passes.
  int32_t Condition(uint8_t kind, uint32_t handle) {
    if (handle == 0 || kind >= 2) return kOk;
    uint8_t* place = RecordAddress(arena_, handle);
    if (place == nullptr || ++depth_ > kMaxDepth) return kInvalidExpression;
    int32_t code = kOk;
    if (kind == 1) {
      const CondNodeRecord n = LoadRecord<CondNodeRecord>(place);
      code = Condition(n.left_kind, n.left);
      if (code == kOk) code = Condition(n.right_kind, n.right);
    } else {
      const ConditionPredicate p = LoadRecord<ConditionPredicate>(place);
      code = Expression(p.left);
      // For codes 8 and 9 the right side is a list record and not an expression node, so it has to
      // go through Side; reading it as a node would misinterpret its bytes.
      if (code == kOk) code = (p.code == 8 || p.code == 9) ? Side(0, p.right, true) : Expression(p.right);
      if (code == kOk) code = Expression(p.third);
    }
    --depth_;
    return code;
  }

  std::vector<uint8_t> columns;
  // BindNames compares the words of the text with these to find the ones that were bound as
  // columns.
  std::vector<std::string> names;  // upper case, each once
  std::string unknown;

 private:
  int32_t Expression(uint32_t node) {
    if (node == 0) return kOk;
    uint8_t* place = RecordAddress(arena_, node);
    if (place == nullptr || ++depth_ > kMaxDepth) return kInvalidExpression;
    const ExprNodeRecord n = LoadRecord<ExprNodeRecord>(place);
    int32_t code = kOk;
    // For a call `left` is the offset of an argument list, not of an operand, and needs its own
    // reader.
    if (n.left_kind == kOperandIsCall) {
      code = Arguments(n.left);
    } else {
      code = Side(n.left_kind, n.left, false);
      if (code == kOk && n.right_kind != kNoRightOperand) code = Side(n.right_kind, n.right, n.op == 8 || n.op == 9);
    }
    --depth_;
    return code;
  }

  int32_t Operand(uint32_t offset) {
    uint8_t* record = RecordAddress(arena_, offset);
    if (record == nullptr) return kInvalidExpression;
    // Literals and other operands that name no column have nothing to bind and pass.
    if (!IsColumnReference(record)) return kOk;
    const std::string_view name = OperandName(record);
    const uint8_t column = name.empty() ? 0 : columns_(name);
    // Column 0 is the lookup's answer for an unknown name, so an operand with an empty name is
    // refused in the same way.
    if (column == 0) {
      unknown = std::string(name);
      return kCheckUnknownColumn;
    }
    // The parsed record is changed in place, so whoever evaluates the tree later finds the column
    // by number and needs no names.
    record[offsetof(ColumnReference, table_number)] = 1;
    record[offsetof(ColumnReference, column)] = column;
    if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
    // Stored in upper case, so that `Price` and `PRICE` in one condition make one entry.
    std::string upper = Upper(name);
    if (std::find(names.begin(), names.end(), upper) == names.end()) names.push_back(std::move(upper));
    return kOk;
  }

  int32_t Side(uint8_t kind, uint32_t offset, bool in_list) {
    if (kind == kOperandIsNode) return Expression(offset);
    // RefuseWords already stops the word SELECT; this check works on the parsed tree and does not
    // depend on how the words were split.
    if (kind == kOperandIsSubquery) return kCheckSubqueryNotAllowed;
    if (kind != kOperandIsValue && kind != kOperandIsJsonDocument) return kOk;
    if (!in_list) return Operand(offset);
    const uint8_t* place = RecordAddress(arena_, offset);
    if (place == nullptr) return kInvalidExpression;
    const InListRecord in = LoadRecord<InListRecord>(place);
    if (in.kind == kInListSubquery) return kCheckSubqueryNotAllowed;
    if (in.kind != kInListValues) return kOk;
    for (uint32_t j = 0; j < in.count; ++j) {
      // The handles of the list's values follow 8 bytes of head, 4 bytes each: value 2 is read at
      // place + 16.
      if (int32_t code = Expression(LoadRecord<uint32_t>(place + 8 + 4 * j)); code != kOk) return code;
    }
    return kOk;
  }

  int32_t Arguments(uint32_t list) {
    const uint8_t* place = RecordAddress(arena_, list);
    if (place == nullptr) return kInvalidExpression;
    const FunctionArgList head = LoadRecord<FunctionArgList>(place);
    for (uint8_t k = 0; k < head.count; ++k) {
      // The entry offsets follow a head of 4 bytes: argument 2 is read at place + 12.
      const uint32_t at = LoadRecord<uint32_t>(place + 4 + 4 * k);
      const uint8_t* entry = RecordAddress(arena_, at);
      if (entry == nullptr) return kInvalidExpression;
      const FunctionArgEntry arg = LoadRecord<FunctionArgEntry>(entry);
      const int32_t code = arg.kind == kArgIsNode ? Expression(arg.offset) : Operand(arg.offset);
      if (code != kOk) return code;
    }
    return kOk;
  }

  CServiceBson& arena_;
  const CheckCondition::ColumnLookup& columns_;
  uint32_t depth_ = 0;
};

}  // namespace

// The buffer is allocated once and attached again by each Prepare, so a new Prepare invalidates
// the handles and the root of the one before.
CheckCondition::CheckCondition() : buffer_(kArenaBytes) {}

CheckCondition::~CheckCondition() = default;

std::string_view CheckCondition::RawWord(int32_t i) const {
  const std::string_view word(list_.words[i], static_cast<size_t>(list_.lengths[i]));
  if (list_.kinds[i] != TokenKind::kQuoted) return word;
  // A quoted word as written (its escapes kept): from its first character
  // to its closing quote.
  const std::string_view text(text_);
  // The word's offset may lie before its quote, so the search moves on to the quote while the
  // result still starts at the offset.
  const auto begin = static_cast<size_t>(list_.offsets[i]);
  size_t q = begin;
  while (q < text.size() && text[q] != '\'' && text[q] != '"' && text[q] != '`') ++q;
  if (q >= text.size()) return word;
  const char quote = text[q];
  size_t j = q + 1;
  while (j < text.size()) {
    // A backslash hides the character after it, except in backquotes, where it is an ordinary
    // character.
    if (text[j] == '\\' && quote != '`') {
      j += 2;
      continue;
    }
    if (text[j] == quote) {
      // A doubled quote is part of the word. For 'it''s' the pair at 3 and 4 is skipped, the quote
      // at 6 closes, and all 7 characters are returned.
      if (j + 1 < text.size() && text[j + 1] == quote) {
        j += 2;
        continue;
      }
      return text.substr(begin, j + 1 - begin);
    }
    ++j;
  }
  return text.substr(begin);
}

int32_t CheckCondition::RefuseWords(std::string_view name, std::string* argument) const {
  for (int32_t i = 0; i < list_.count; ++i) {
    // A quoted word is text or a name, so a literal 'SELECT' or '@x' is no reason to refuse.
    if (list_.kinds[i] == TokenKind::kQuoted) continue;
    const std::string_view word(list_.words[i], static_cast<size_t>(list_.lengths[i]));
    if (word.empty()) continue;
    if (word[0] == '@') {
      *argument = std::string(name);
      return kCheckVariableNotAllowed;
    }
    const std::string upper = Upper(word);
    if (upper == "SELECT") {
      *argument = std::string(name);
      return kCheckSubqueryNotAllowed;
    }
    if (!Listed(kVolatileFunctions, upper)) continue;
    // A listed name may also be a column: VERSION > 3 passes, VERSION() > 3 is refused.
    // CURRENT_DATE is refused even without parentheses, as kBareCalls holds it.
    const bool called = i + 1 < list_.count && list_.lengths[i + 1] == 1 && list_.words[i + 1][0] == '(';
    if (called || Listed(kBareCalls, upper)) {
      *argument = upper;
      return kCheckFunctionNotAllowed;
    }
  }
  return kOk;
}

int32_t CheckCondition::Prepare(std::string_view name, std::string_view text, const ColumnLookup& columns,
                                std::string* argument) {
  argument->clear();
  root_ = 0;
  columns_.clear();
  if (arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0) != 0 ||
      arena_.PrepareWorkAreas() != 0) {
    return kOutOfMemory;
  }
  parser_.arena = &arena_;
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  // Must come before parsing: the walk and the test of `root_` both read handle 0 as nothing
  // there.
  if (AllocRecord(arena_, kHeadBytes, head, head_offset) != 0) return kOutOfMemory;
  // A NUL byte would cut the text where the parser stops but the shown
  // text goes on: such a condition is refused, never kept cut.
  if (text.find('\0') != std::string_view::npos) return kCreateSyntaxError;
  // The splitter gets a writable copy, while `text_` stays as given for RawWord. Both are members
  // because Text reads the words after Prepare has returned.
  text_.assign(text.data(), text.size());
  copy_ = std::make_unique<char[]>(text_.size() + 1);
  std::memcpy(copy_.get(), text_.data(), text_.size());
  copy_[text_.size()] = '\0';
  char* words = copy_.get();
  int32_t shared = 1;
  list_ = TokenList{};
  if (int32_t code = parser_.SplitWords(&words, static_cast<int32_t>(text_.size()), &shared, 0, list_); code != 0) {
    return code;
  }
  if (list_.count == 0) return kCreateSyntaxError;
  // A quoted word the text ends inside of is no literal.
  for (int32_t i = 0; i < list_.count; ++i) {
    const char* word = list_.words[i];
    const int32_t length = list_.lengths[i];
    if (length < 1 || (word[0] != '\'' && word[0] != '"' && word[0] != '`')) continue;
    // Counts the backslashes just before the last character. In 'a\' there is one, so the final
    // quote is escaped and the word is refused; in 'a\\' there are two, which pair up, and the
    // quote closes the word.
    int32_t escapes = 0;
    while (length - 2 - escapes > 0 && word[length - 2 - escapes] == '\\') ++escapes;
    // A lone quote character has no closing partner and fails the length test. Backquoted words
    // skip the escape test, since a backslash means nothing in them.
    if (length < 2 || word[length - 1] != word[0] || (word[0] != '`' && escapes % 2 != 0)) return kCreateSyntaxError;
  }
  // Runs before the parser, so a forbidden word is reported by its own code even where parsing
  // would fail as well.
  if (int32_t code = RefuseWords(name, argument); code != kOk) return code;
  ExprParseContext context;
  InitExpressionParser(&context);
  StartExpressionState(context.state, arena_, parser_, list_);
  TokenRange range{};
  range.end = list_.count;
  const int32_t parsed = ParseCondition(context, range);
  // Taken out of the context before the context is freed; the records it leads to lie in `arena_`.
  root_ = context.root;
  FreeExpressionParser(&context);
  if (parsed != 0) return parsed;
  // A parse can succeed without yielding a condition; without this test BindNames would accept the
  // empty root.
  if (root_ == 0) return kCreateSyntaxError;
  return BindNames(columns, argument);
}

int32_t CheckCondition::BindNames(const ColumnLookup& columns, std::string* argument) {
  NameWalk walk(arena_, columns);
  const int32_t code = walk.Condition(1, root_);
  // The other failures name nothing, so `argument` stays empty for them.
  if (code == kCheckUnknownColumn) *argument = walk.unknown;
  if (code != kOk) return code;
  columns_ = walk.columns;
  column_words_.assign(static_cast<size_t>(list_.count), false);
  for (int32_t i = 0; i < list_.count; ++i) {
    const std::string_view word(list_.words[i], static_cast<size_t>(list_.lengths[i]));
    const bool called = i + 1 < list_.count && list_.lengths[i + 1] == 1 && list_.words[i + 1][0] == '(';
    const bool qualified = i > 0 && list_.lengths[i - 1] == 1 && list_.words[i - 1][0] == '.';
    // A word before "(" is a function's name even if a column shares it, and a word after "." is
    // left as written. Quoted words already carry their quotes and must not get a second pair.
    if (list_.kinds[i] == TokenKind::kQuoted || !IsPlainWord(word) || called || qualified) continue;
    column_words_[static_cast<size_t>(i)] =
        std::find(walk.names.begin(), walk.names.end(), Upper(word)) != walk.names.end();
  }
  return kOk;
}

// (a > 0) OR (b > 0) begins and ends with parentheses, yet the first one closes at word 4 of 0 to
// 10, so the answer is false. A literal ')' is not counted, because RawWord returns it with its
// quotes.
bool CheckCondition::WrappedWhole() const {
  if (list_.count < 2 || RawWord(0) != "(" || RawWord(list_.count - 1) != ")") return false;
  int32_t depth = 0;
  for (int32_t i = 0; i < list_.count; ++i) {
    const std::string_view word = RawWord(i);
    if (word == "(") ++depth;
    if (word == ")" && --depth == 0) return i == list_.count - 1;
  }
  return false;
}

std::string CheckCondition::Text() const {
  // A text already in one pair of parentheses keeps just those, so that
  // the text reads the same however often it is written again.
  const bool wrapped = WrappedWhole();
  // When the text is wrapped, its own first and last words supply the parentheses.
  std::string out = wrapped ? "" : "(";
  bool glue = true;  // no space before the next word
  for (int32_t i = 0; i < list_.count; ++i) {
    const std::string_view word = RawWord(i);
    const bool close = word == ")" || word == ",";
    const bool open = word == "(";
    const bool dot = word == ".";
    // A call's "(" follows its name directly.
    const bool call = open && i > 0 && list_.kinds[i - 1] != TokenKind::kOperator &&
                      !Listed(kOperatorWords, Upper(RawWord(i - 1)));
    // A sign after an operator or "(" is unary: its number follows it.
    const bool sign = (word == "-" || word == "+") &&
                      (i == 0 || (list_.kinds[i - 1] == TokenKind::kOperator && RawWord(i - 1) != ")") ||
                       Listed(kOperatorWords, Upper(RawWord(i - 1))));
    // The words a, >, -, 1 come out as (`a` > -1): the minus follows an operator, counts as a sign
    // and takes no space after it.
    if (!glue && !close && !dot && !call) out += ' ';
    // The size test covers a list that has not been through BindNames, where no word is marked.
    if (static_cast<size_t>(i) < column_words_.size() && column_words_[static_cast<size_t>(i)]) {
      out += '`';
      out += word;
      out += '`';
    } else {
      out += word;
    }
    // Two signs stay apart: "--" could read as a comment.
    const bool sign_follows =
        i + 1 < list_.count && (RawWord(i + 1) == "-" || RawWord(i + 1) == "+");
    // For the words -, -, 5 the first sign sees another one next and keeps its space, while the
    // second joins its number: - -5.
    glue = open || dot || (sign && !sign_follows);
  }
  if (!wrapped) out += ')';
  return out;
}

}  // namespace trelun
