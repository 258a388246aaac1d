#include "server/sql/front/show_statement.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/show_text.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

// The kinds a ShowArgument records: keyword ids of the words that set them.
constexpr int32_t kKindNode = 185;
constexpr int32_t kKindRelation = 186;
constexpr int32_t kKindSession = 294;
constexpr int32_t kKindGlobal = 399;

constexpr std::string_view kDatabasesText = R"(SELECT * FROM (SELECT SCHEMA_NAME as "Database" FROM SYS.V$SCHEMATA) )";
constexpr std::string_view kFieldsText = "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ";
constexpr std::string_view kFullFieldsText =
    "SELECT Field,Type,Collation,Null,Key,Default,Extra,Privileges,Comment FROM SYS.V$FIELDS ";
constexpr std::string_view kFieldsOrder = " ORDER BY FIELDNO";
constexpr std::string_view kDescribeText = "SELECT Field,Type,Null,Key,Default,Extra FROM SYS.V$FIELDS ORDER BY FIELDNO";
constexpr std::string_view kStatusText = "SELECT * FROM SYS.V$STATUS";
constexpr std::string_view kVariablesText = "SELECT * FROM SYS.V$VARIABLES";

// What a form names: the object, its database and the kind word.
struct ShowNames {
  char object[CParseSql::kNameBufferSize] = {};
  char database[CParseSql::kNameBufferSize] = {};
  int32_t kind = 0;
};

class ShowParser {
 public:
  ShowParser(CParseSql& parser, TokenList& tokens, const StatementCall& call)
      : p_(parser), t_(tokens), w_(parser, tokens), call_(call) {}

  int32_t Show() {
    int32_t g = 0;
    if (IsPrefix(0) && t_.count > 1) g = 1;
    if (w_.Is(g, "DATABASES") || w_.Is(g, "SCHEMAS")) return Databases(g);
    if (w_.Is(g, "TABLES")) return Tables(g);
    if (w_.Is(g, "COLUMNS") || w_.Is(g, "FIELDS")) return Columns(g);
    if (w_.Is(g, "VARIABLES")) return Settings(g, kVariablesText, ComCounter::kShowVariables);
    if (w_.Is(g, "STATUS")) return Settings(g, kStatusText, ComCounter::kShowStatus);
    p_.errorWord = g;
    return kUnderDevelopment;
  }

  int32_t Describe() {
    ShowNames names;
    int32_t first = 0;
    const int32_t n = t_.count;
    if (n >= 2 && IsKindWord(0) && !IsDot(1)) {
      names.kind = KindOf(0);
      first = 1;
    }
    const int32_t rest = n - first;
    const bool plain = rest == 1;
    const bool qualified = rest == 3 && IsDot(first + 1);
    if (!plain && !qualified) return kDescStatementSyntaxError;
    if (qualified && !ReadName(first, names.database)) return kDescStatementSyntaxError;
    if (!ReadName(n - 1, names.object)) return kDescStatementSyntaxError;
    if (int32_t rc = CheckTable(names); rc != kOk) return rc;
    StatementHeadRecord head = LoadRecord<StatementHeadRecord>(p_.Head());
    head.statement_class = static_cast<uint8_t>(StatementClass::kSelect);
    head.change_mark = 0;
    StoreRecord(p_.Head(), head);
    if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
    ShowText text;
    if (!text.Append(kDescribeText)) return kDescStatementSyntaxError;
    return ParseGenerated(text);
  }

 private:
  bool IsPrefix(int32_t i) const {
    if (w_.Is(i, "MASTER")) return !w_.Is(i + 1, "STATUS");
    return w_.Is(i, "FULL") || w_.Is(i, "GLOBAL") || w_.Is(i, "SESSION") || w_.Is(i, "BINARY") ||
           w_.Is(i, "STORAGE");
  }
  bool IsFrom(int32_t i) const { return w_.Is(i, "FROM") || w_.Is(i, "IN"); }
  bool IsDot(int32_t i) const { return i < t_.count && t_.lengths[i] == 1 && t_.words[i][0] == '.'; }
  bool IsKindWord(int32_t i) const { return w_.Is(i, "NODE") || w_.Is(i, "RELATION"); }
  int32_t KindOf(int32_t i) const { return w_.Is(i, "NODE") ? kKindNode : kKindRelation; }
  bool NoBackslashEscapes() const {
    return p_.session != nullptr && (p_.session->SqlMode() & sql_mode::kNoBackslashEscapes) != 0;
  }

  bool ReadName(int32_t i, char* out) const {
    return i < t_.count && p_.GetNameToken(t_.words[i], t_.lengths[i], out) != 0;
  }

  int32_t Databases(int32_t g) {
    if (g != 0) return kShowStatementSyntaxError;
    CountCom(ComCounter::kShowDatabases);
    ShowText text;
    if (!text.Append(kDatabasesText)) return kShowStatementSyntaxError;
    if (int32_t rc = AppendTail(1, text, "Database", {}); rc != kOk) return rc;
    return ParseGenerated(text);
  }

  int32_t Tables(int32_t g) {
    const bool full = g == 1 && w_.Is(0, "FULL");
    ShowNames names;
    int32_t tail = g + 1;
    std::string_view database;
    if (IsFrom(g + 1)) {
      if (!ReadName(g + 2, names.database)) return kShowStatementSyntaxError;
      database = names.database;
      tail = g + 3;
    } else if (p_.session == nullptr || !p_.session->CurrentDatabaseName(database) || database.empty()) {
      return kNoDatabaseSelected;
    }
    CountCom(ComCounter::kShowTables);
    constexpr std::string_view kColumnPrefix = "Tables_in_";
    char heading[kColumnPrefix.size() + CParseSql::kNameBufferSize] = {};
    database = database.substr(0, CParseSql::kNameBufferSize);
    std::memcpy(heading, kColumnPrefix.data(), kColumnPrefix.size());
    std::memcpy(heading + kColumnPrefix.size(), database.data(), database.size());
    ShowText column;
    if (!column.AppendIdentifier({heading, kColumnPrefix.size() + database.size()})) return kShowStatementSyntaxError;
    ShowText text;
    bool fits = text.Append("SELECT * FROM (SELECT TABLE_NAME ") && text.Append(column.view());
    fits = fits && text.Append(full ? ",TABLE_TYPE Table_type FROM SYS.V$TABLES)  " : " FROM SYS.V$TABLES) ");
    ShowText order;
    fits = fits && order.Append(" ORDER BY ") && order.Append(column.view());
    if (!fits) return kShowStatementSyntaxError;
    if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
    if (int32_t rc = AppendTail(tail, text, column.view(), order.view()); rc != kOk) return rc;
    return ParseGenerated(text);
  }

  int32_t Columns(int32_t g) {
    if (g == 1 && !w_.Is(0, "FULL")) return kShowStatementSyntaxError;
    if (t_.count - g < 3 || !IsFrom(g + 1)) return kShowStatementSyntaxError;
    ShowNames names;
    int32_t tail = 0;
    if (int32_t rc = ReadTableName(g + 2, names, tail); rc != kOk) return rc;
    CountCom(ComCounter::kShowFields);
    if (int32_t rc = CheckTable(names); rc != kOk) return rc;
    if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
    ShowText text;
    if (!text.Append(g == 1 ? kFullFieldsText : kFieldsText)) return kShowStatementSyntaxError;
    if (int32_t rc = AppendTail(tail, text, "Field", kFieldsOrder); rc != kOk) return rc;
    return ParseGenerated(text);
  }

  // The table of SHOW COLUMNS from token p: [NODE|RELATION] then db . t,
  // t FROM db or t; a table may itself be named NODE or RELATION.
  int32_t ReadTableName(int32_t p, ShowNames& names, int32_t& tail) {
    if (IsKindWord(p) && !IsDot(p + 1) && !IsFrom(p + 1)) {
      names.kind = KindOf(p);
      ++p;
    }
    if (IsDot(p + 1)) {
      if (!ReadName(p, names.database) || !ReadName(p + 2, names.object)) return kShowStatementSyntaxError;
    } else if (IsFrom(p + 1)) {
      if (!ReadName(p, names.object) || !ReadName(p + 2, names.database)) return kShowStatementSyntaxError;
    } else {
      if (!ReadName(p, names.object)) return kShowStatementSyntaxError;
      tail = p + 1;
      return kOk;
    }
    tail = p + 3;
    return kOk;
  }

  int32_t Settings(int32_t g, std::string_view view, ComCounter counter) {
    ShowNames names;
    if (g == 1) {
      if (w_.Is(0, "GLOBAL")) {
        names.kind = kKindGlobal;
      } else if (w_.Is(0, "SESSION")) {
        names.kind = kKindSession;
      } else {
        return kShowStatementSyntaxError;
      }
    }
    CountCom(counter);
    if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
    ShowText text;
    if (!text.Append(view)) return kShowStatementSyntaxError;
    if (int32_t rc = AppendTail(g + 1, text, "VARIABLE_NAME", {}); rc != kOk) return rc;
    return ParseGenerated(text);
  }

  // A table the catalogue does not know is refused now, with its name for
  // the message, rather than shown as an empty list.
  int32_t CheckTable(const ShowNames& names) {
    if (p_.tableObjects == nullptr) return kOk;
    ObjectInfo* object = nullptr;
    const int32_t rc = p_.LookupTableObject(names.object, object, names.database[0] != '\0' ? names.database : nullptr);
    if (rc == kTableNotFound && p_.session != nullptr) p_.session->SetMessageText(names.object);
    return rc;
  }

  // The tail from token k: LIKE 'pattern' or WHERE condition (on `column`),
  // or LIMIT. `order` stands before a LIMIT, else after the filter.
  int32_t AppendTail(int32_t k, ShowText& text, std::string_view column, std::string_view order) {
    if (k >= t_.count) return text.Append(order) ? kOk : kShowStatementSyntaxError;
    if (k + 1 >= t_.count) return kShowStatementSyntaxError;
    bool fits = true;
    if (w_.Is(k, "LIMIT")) {
      fits = text.Append(order) && text.Append(" ") && text.Append(TypedFrom(k));
    } else if (w_.Is(k, "LIKE")) {
      if (column.empty() || k + 2 != t_.count || !IsStringLiteral(k + 1)) return kShowStatementSyntaxError;
      const std::string_view pattern(t_.words[k + 1] + 1, static_cast<size_t>(t_.lengths[k + 1] - 2));
      fits = text.Append(" WHERE ") && text.Append(column) && text.Append(" LIKE ") &&
             text.AppendLiteral(pattern, NoBackslashEscapes()) && text.Append(order);
    } else if (w_.Is(k, "WHERE")) {
      if (column.empty()) return kShowStatementSyntaxError;
      const int32_t limit = TopLevelLimit(k + 1);
      fits = text.Append(" WHERE ") && text.Append(TypedBetween(k + 1, limit)) && text.Append(order);
      if (limit < t_.count) fits = fits && text.Append(" ") && text.Append(TypedFrom(limit));
    } else {
      return kShowStatementSyntaxError;
    }
    return fits ? kOk : kShowStatementSyntaxError;
  }

  bool IsStringLiteral(int32_t i) const {
    const char* word = t_.words[i];
    const int32_t n = t_.lengths[i];
    if (t_.kinds[i] != TokenKind::kQuoted || n < 2 || word[n - 1] != word[0]) return false;
    return word[0] == '\'' || (word[0] == '"' && !p_.AnsiQuotes());
  }

  // The first LIMIT from token i on outside parentheses; the end of the
  // list when there is none.
  int32_t TopLevelLimit(int32_t i) const {
    int32_t depth = 0;
    for (; i < t_.count; ++i) {
      if (w_.Opens(i)) {
        ++depth;
      } else if (w_.Closes(i)) {
        --depth;
      } else if (depth == 0 && w_.Is(i, "LIMIT")) {
        break;
      }
    }
    return i;
  }

  // The statement text as typed from token i to the start of token end
  // (its end when end is past the list), without the blanks before it.
  std::string_view TypedBetween(int32_t i, int32_t end) const {
    if (end >= t_.count) return TypedFrom(i);
    std::string_view typed(t_.text + t_.offsets[i], static_cast<size_t>(t_.offsets[end] - t_.offsets[i]));
    while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t' || typed.back() == '\n' ||
                              typed.back() == '\r')) {
      typed.remove_suffix(1);
    }
    return typed;
  }

  // The statement text as typed from token i to its end.
  std::string_view TypedFrom(int32_t i) const {
    const int32_t from = t_.offsets[i];
    return {t_.text + from, static_cast<size_t>(call_.length - from)};
  }

  int32_t WriteArgument(const ShowNames& names) {
    uint8_t* record = nullptr;
    uint32_t handle = 0;
    if (AllocRecord(*p_.arena, sizeof(ShowArgument), record, handle) != kOk) return kOutOfMemory;
    ShowArgument argument{};
    argument.kind = names.kind;
    if (int32_t rc = WriteName(names.object, argument.object_name); rc != kOk) return rc;
    if (int32_t rc = WriteName(names.database, argument.database_name); rc != kOk) return rc;
    StoreRecord(record, argument);
    std::memcpy(p_.Head() + kShowArgumentHeadOffset, &handle, sizeof handle);
    return kOk;
  }

  int32_t WriteName(const char* name, uint32_t& handle) {
    handle = 0;
    if (name[0] == '\0') return kOk;
    const size_t length = std::strlen(name);
    uint8_t* item = nullptr;
    if (AllocRecord(*p_.arena, static_cast<uint32_t>(length) + 1, item, handle) != kOk) return kOutOfMemory;
    std::memcpy(item, name, length);
    return kOk;
  }

  // The generated text, kept in the statement buffer, through the SELECT
  // parser as a statement of its own.
  int32_t ParseGenerated(const ShowText& text) {
    uint8_t* copy = nullptr;
    if (p_.arena->AllocTempBuffer(static_cast<uint32_t>(text.size()) + 8, copy, true) != kOk) return kOutOfMemory;
    std::memcpy(copy, text.view().data(), text.size());
    generated_ = reinterpret_cast<char*>(copy);
    int32_t shared = 0;
    constexpr int32_t kAfterSelect = 7;
    const StatementCall call{&generated_, static_cast<int32_t>(text.size()), &shared, kAfterSelect, 0,
                             call_.firstWord};
    const StatementParser select = p_.parsers != nullptr ? p_.parsers->select : ParseSelectStatement;
    return select(p_, call);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  const StatementCall& call_;
  char* generated_ = nullptr;
};

int32_t SplitRest(CParseSql& parser, const StatementCall& call, TokenList& tokens) {
  if (parser.arena == nullptr || parser.Head() == nullptr) return kNullArgument;
  return parser.SplitWords(call.text, call.length, call.sharedText, call.start, tokens);
}

}  // namespace

int32_t ParseShowStatement(CParseSql& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitRest(parser, call, tokens); rc != kOk) return rc;
  return ShowParser(parser, tokens, call).Show();
}

int32_t ParseDescribeStatement(CParseSql& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitRest(parser, call, tokens); rc != kOk) return rc;
  if (tokens.count == 0) return kDescStatementSyntaxError;
  return ShowParser(parser, tokens, call).Describe();
}

}  // namespace trelun
