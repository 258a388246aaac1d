// PREPARE name FROM 'text' | @variable and EXECUTE name [USING @a, ...]:
// each leaves its record (prepared_statement_records.h) and changes
// nothing while it is parsed. The query handler prepares the text as the
// binary protocol prepares one (parse with its markers, bound once, kept)
// and runs it with the variables' values bound as parameters: a value is
// never text of the statement.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/prepared_statement_records.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_session.h"

namespace trelun {
namespace {

constexpr int32_t kMaxUsingVariables = 65535;

// The statement's name without back quotes (names compare byte for byte)
// into its record's NUL-ended field; false for a word that is no name, a
// text literal among them, or a name the field cannot hold.
bool ReadStatementName(const DdlWords& w, char (&out)[kPreparedNameBytes]) {
  const std::string_view word = w.Word(0);
  if (!word.empty() && (word.front() == '\'' || (word.front() == '"' && !w.Parser().AnsiQuotes()))) return false;
  char name[ServerSqlParser::kNameBufferSize];
  if (!w.ReadName(0, name) || std::strlen(name) >= sizeof out) return false;
  std::memcpy(out, name, sizeof out);
  return true;
}

// The upper-cased name of the variable `@name` whose name is word `at`; a
// name holding a NUL is none (it would read as a shorter name).
bool ReadVariableName(ServerSqlParser& parser, const TokenList& list, int32_t at, char* upper, int32_t& length) {
  return parser.GetUpperName(list.words[at], list.lengths[at], upper, length) == kOk && length > 1 &&
         std::memchr(upper, '\0', static_cast<size_t>(length - 1)) == nullptr;
}

template <typename R>
int32_t SaveRecord(ServerSqlParser& parser, const R& record) {
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<R>(*parser.arena, handle); rc != kOk) return rc;
  WriteRecord(*parser.arena, handle, record);
  SetFirstRecord(parser, handle);
  return kOk;
}

class ExecuteReader {
 public:
  ExecuteReader(ServerSqlParser& parser, TokenList& list) : p_(parser), list_(list), w_(parser, list) {}

  int32_t Run() {
    const int32_t count = w_.Count();
    if (count == 0 || count == 2 || count == 3) return kExecuteStatementSyntaxError;
    if (!ReadStatementName(w_, record_.name)) return kExecuteStatementSyntaxError;
    if (count > 1) {
      if (int32_t rc = ReadVariables(); rc != kOk) return rc;
    }
    return SaveRecord(p_, record_);
  }

 private:
  // USING @a [, @b ...]: word 2 + 3k is the '@' of variable k, 3 + 3k its
  // name, 4 + 3k the comma after it. The names go back to back into one
  // arena item.
  int32_t ReadVariables() {
    if (!w_.Is(1, "USING")) return kExecuteStatementSyntaxError;
    uint32_t size = 0;
    int32_t variables = 0;
    for (int32_t at = 2;; at += 3) {
      char upper[ServerSqlParser::kUpperNameBufferSize];
      int32_t length = 0;
      if (!w_.IsChar(at, '@') || !w_.IsNameWord(at + 1) || variables == kMaxUsingVariables ||
          !ReadVariableName(p_, list_, at + 1, upper, length)) {
        return kExecuteStatementSyntaxError;
      }
      size += static_cast<uint32_t>(length);
      ++variables;
      if (at + 2 == w_.Count()) break;
      if (!w_.IsChar(at + 2, ',')) return kExecuteStatementSyntaxError;
    }
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    if (int32_t rc = AllocRecord(*p_.arena, size, place, handle); rc != kOk) return rc;
    uint32_t written = 0;
    for (int32_t k = 0; k < variables; ++k) {
      char upper[ServerSqlParser::kUpperNameBufferSize];
      int32_t length = 0;
      if (!ReadVariableName(p_, list_, 3 + 3 * k, upper, length)) return kExecuteStatementSyntaxError;
      std::memcpy(place + written, upper, static_cast<size_t>(length));
      written += static_cast<uint32_t>(length);
    }
    record_.variables = handle;
    record_.variable_count = static_cast<uint32_t>(variables);
    record_.variables_size = size;
    return kOk;
  }

  ServerSqlParser& p_;
  TokenList& list_;
  const DdlWords w_;
  SqlExecuteRecord record_{};
};

}  // namespace

int32_t ParsePrepare(ServerSqlParser& parser, const StatementCall& call) {
  SetStatementClass(parser, StatementClass::kNothing);
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  SqlPrepareRecord record{};
  if (!w.Is(1, "FROM") || !ReadStatementName(w, record.name) || (w.Count() != 3 && w.Count() != 4)) {
    return kPrepareStatementSyntaxError;
  }
  std::string_view text;
  if (w.Count() == 3) {
    const std::string_view literal = w.Word(2);
    const char q = literal.empty() ? '\0' : literal.front();
    if (list.kinds[2] != TokenKind::kQuoted || (q != '\'' && q != '"') || literal.size() < 2 || literal.back() != q) {
      return kPrepareStatementSyntaxError;
    }
    text = literal.substr(1, literal.size() - 2);
  } else {
    char upper[ServerSqlParser::kUpperNameBufferSize];
    int32_t length = 0;
    if (!w.IsChar(2, '@') || !w.IsNameWord(3) || !ReadVariableName(parser, list, 3, upper, length) ||
        parser.session == nullptr ||
        !parser.session->UserVariableText(std::string_view(upper, static_cast<size_t>(length - 1)), text)) {
      return kPrepareStatementSyntaxError;
    }
  }
  if (text.size() > UINT32_MAX - 1) return kPrepareStatementSyntaxError;
  if (int32_t rc = AppendText(*parser.arena, text.data(), static_cast<int32_t>(text.size()), record.text); rc != kOk) {
    return rc;
  }
  record.text_length = static_cast<uint32_t>(text.size());
  if (int32_t rc = SaveRecord(parser, record); rc != kOk) return rc;
  return parser.FinishStatement();
}

int32_t ParseExecute(ServerSqlParser& parser, const StatementCall& call) {
  SetStatementClass(parser, StatementClass::kNothing);
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  ExecuteReader reader(parser, list);
  if (int32_t rc = reader.Run(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace trelun
