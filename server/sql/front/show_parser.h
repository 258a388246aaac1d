#pragma once
// The parser of SHOW and DESCRIBE behind show_statement.h: one statement's
// words and the forms they may take. The dispatch, the catalogue's forms
// and the shared pieces (names, tails, the generated text's parse) are in
// show_statement.cpp; the server's forms in show_server_forms.cpp.
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/show_text.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/front/token_list.h"

namespace trelun {

struct ObjectInfo;

// What a form names: the object, its database and the kind word.
struct ShowNames {
  char object[ServerSqlParser::kNameBufferSize] = {};
  char database[ServerSqlParser::kNameBufferSize] = {};
  int32_t kind = 0;
};

class ShowParser {
 public:
  // The kinds NODE and RELATION record: their keyword ids.
  static constexpr int32_t kKindNode = 185;
  static constexpr int32_t kKindRelation = 186;

  ShowParser(ServerSqlParser& parser, TokenList& tokens, const StatementCall& call)
      : p_(parser), t_(tokens), w_(parser, tokens), call_(call) {}

  [[nodiscard]] int32_t Show();

  [[nodiscard]] int32_t Describe();

 private:
  // What a dispatcher answers for a main word it does not serve.
  static constexpr int32_t kNotThisForm = -1;

  // The forms over the catalogue: databases, tables, columns, indexes,
  // triggers, routines, events, CREATE texts.
  [[nodiscard]] int32_t ShowListing(int32_t g);

  // The forms over the server: settings, diagnostics, sessions, engines.
  [[nodiscard]] int32_t ShowServerForm(int32_t g);

  bool IsCountStar() const;
  bool IsWord(int32_t i, std::string_view word) const;

  // The session's answers. A parser without a session refuses: the one
  // road from a client's text to the parser takes its session from the
  // statement executor, and an executor that set none must not make every
  // account see everything.
  [[nodiscard]] int32_t CheckServerRight(uint32_t bits) {
    return p_.session != nullptr ? p_.session->CheckServerRight(bits) : kAccessDenied;
  }
  [[nodiscard]] int32_t CheckTableRight(const ObjectInfo& object, uint32_t bits) {
    return p_.session != nullptr ? p_.session->CheckTableRight(object, bits) : kTableAccessDenied;
  }

  // A form that parses into no statement at all: the server keeps no
  // replication state or routine code to show.
  [[nodiscard]] int32_t Empty();

  // A form of one text and nothing after its main word.
  [[nodiscard]] int32_t Whole(int32_t g, std::string_view view_text, ComCounter counter);

  // A form without a prefix, its tail from the word after it.
  [[nodiscard]] int32_t OnlyPlain(int32_t g, std::string_view view_text, std::string_view column, ComCounter counter);

  // The text with the tail from token `tail` (filtered on `column`) and
  // `order` before a LIMIT.
  [[nodiscard]] int32_t Listed(std::string_view view_text, int32_t tail, std::string_view column,
                               std::string_view order, ComCounter counter);

  // The text with the tail, uncounted.
  [[nodiscard]] int32_t Filtered(std::string_view view_text, int32_t tail, std::string_view column,
                                 std::string_view order);

  [[nodiscard]] int32_t ParseText(std::string_view view_text);

  // ERRORS and WARNINGS take only a LIMIT: they name no column to filter.
  [[nodiscard]] int32_t Diagnostics(int32_t g, std::string_view rows, std::string_view count, ComCounter counter);

  // ENGINE INNODB|TRELUN STATUS|MUTEX.
  [[nodiscard]] int32_t Engine(int32_t g);

  // The account named from token `at` to the end: user [@ host], or
  // CURRENT_USER [()], which leaves the names empty (the session's own).
  [[nodiscard]] int32_t ReadAccount(int32_t at, ShowNames& names);

  // GRANTS [FOR account].
  [[nodiscard]] int32_t Grants(int32_t g);

  // CREATE USER account: a named one needs the CREATE USER right, the
  // session's own (CURRENT_USER) none.
  [[nodiscard]] int32_t CreateUser();

  // [FULL] PROCESSLIST: the Process right first.
  [[nodiscard]] int32_t Processlist(int32_t g);

  // A database after FROM or IN at token `from`, when there is one: the
  // tail then starts after it. A FROM without a name is refused.
  [[nodiscard]] int32_t ReadFromDatabase(int32_t from, ShowNames& names, int32_t& tail);

  // TABLE STATUS [FROM db], ordered by name.
  [[nodiscard]] int32_t TableStatus(int32_t g);

  // A form of two words and [FROM db], the database in its ShowArgument.
  [[nodiscard]] int32_t InDatabase(std::string_view view_text, std::string_view column, std::string_view order);

  // INDEX|KEYS|INDEXES FROM table: the table's name a literal of the text;
  // a WHERE is joined with AND (in parentheses, so that it cannot widen
  // the list), a LIKE is passed over.
  [[nodiscard]] int32_t Indexes(int32_t g);

  [[nodiscard]] int32_t Finish(bool fits, const ShowText& text);

  // TRIGGERS [FROM db]: always with a ShowArgument, so that without FROM
  // the view lists the current database's triggers, as SHOW TABLES does.
  [[nodiscard]] int32_t Triggers(int32_t g);

  // FUNCTION|PROCEDURE STATUS, or CODE (no statement). Only procedures
  // take a database.
  [[nodiscard]] int32_t Routines(int32_t g);

  // [FULL] EVENTS [FROM db].
  [[nodiscard]] int32_t Events(int32_t g);

  // OPEN TABLES [FROM db].
  [[nodiscard]] int32_t OpenTables(int32_t g);

  // CREATE kind [db .] name. A table or view needs its right here; the
  // view of the CREATE texts decides for the kinds it looks up itself.
  [[nodiscard]] int32_t Create(int32_t g);

  // PROFILE [types] [FOR QUERY n] [LIMIT ...]: the types are checked and
  // dropped; after FOR QUERY n only a LIMIT may follow.
  [[nodiscard]] int32_t Profile(int32_t g);

  static bool IsDigits(std::string_view word);

  // The list of profile types from token i, separated by commas; i ends at
  // FOR, LIMIT or the end, which may follow a type directly or a comma.
  [[nodiscard]] int32_t SkipProfileTypes(int32_t& i);

  bool IsPrefix(int32_t i) const;
  bool IsFrom(int32_t i) const { return w_.Is(i, "FROM") || w_.Is(i, "IN"); }
  bool IsDot(int32_t i) const { return i < t_.count && t_.lengths[i] == 1 && t_.words[i][0] == '.'; }
  bool IsKindWord(int32_t i) const { return w_.Is(i, "NODE") || w_.Is(i, "RELATION"); }
  int32_t KindOf(int32_t i) const { return w_.Is(i, "NODE") ? kKindNode : kKindRelation; }
  bool NoBackslashEscapes() const;

  bool ReadName(int32_t i, char* out) const;

  [[nodiscard]] int32_t Databases(int32_t g);

  [[nodiscard]] int32_t Tables(int32_t g);

  [[nodiscard]] int32_t Columns(int32_t g);

  // The table of SHOW COLUMNS from token p: [NODE|RELATION] then db . t,
  // t FROM db or t; a table may itself be named NODE or RELATION.
  [[nodiscard]] int32_t ReadTableName(int32_t p, ShowNames& names, int32_t& tail);

  [[nodiscard]] int32_t Settings(int32_t g, std::string_view view, ComCounter counter);

  // The table a form names, as the catalogue knows it: null without a
  // catalogue to ask. A table it does not know is refused now, with its
  // name for the message, rather than shown as an empty list.
  [[nodiscard]] int32_t FindTable(const ShowNames& names, const ObjectInfo*& found);

  // Listing a table's columns or indexes needs the Select right on it.
  [[nodiscard]] int32_t CheckTable(const ShowNames& names);

  // The tail from token k: LIKE 'pattern' or WHERE condition (on `column`),
  // or LIMIT. `order` stands before a LIMIT, else after the filter.
  [[nodiscard]] int32_t AppendTail(int32_t k, ShowText& text, std::string_view column, std::string_view order);

  bool IsStringLiteral(int32_t i) const;
  // The select list that heads a listing filtered by LIKE 'pattern' at word
  // k as MySQL heads it, "<column> (pattern)", with `more` after it (the
  // plain column name when that heading is too long to be a name or holds
  // a NUL byte); false when the tail is no such LIKE.
  bool LikeHeading(int32_t k, std::string_view column, std::string_view more, ShowText* list) const;
  // The value of the string literal after LIKE at word `k`, between its quotes.
  std::string_view LikePattern(int32_t k) const;

  // The first LIMIT from token i on outside parentheses; the end of the
  // list when there is none.
  int32_t TopLevelLimit(int32_t i) const;

  // The statement text as typed from token i to the start of token end
  // (its end when end is past the list), without the blanks before it.
  std::string_view TypedBetween(int32_t i, int32_t end) const;

  // The statement text as typed from token i to its end.
  std::string_view TypedFrom(int32_t i) const;

  [[nodiscard]] int32_t WriteArgument(const ShowNames& names, std::string_view heading = {});

  [[nodiscard]] int32_t WriteName(std::string_view name, uint32_t& handle);

  // The generated text, kept in the statement buffer, through the SELECT
  // parser as a statement of its own.
  [[nodiscard]] int32_t ParseGenerated(const ShowText& text);

  ServerSqlParser& p_;
  TokenList& t_;
  QueryWords w_;
  const StatementCall& call_;
};

}  // namespace trelun
