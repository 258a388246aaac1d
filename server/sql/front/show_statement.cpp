/*
 * Turns the words of a SHOW or DESCRIBE into the text of a SELECT over system views and hands that
 * text to the SELECT parser. The entry functions at the end split the words and give them to a
 * ShowParser; Show finds the form's keyword and tries the catalogue forms, then the server forms,
 * with kNotThisForm meaning that no keyword matched. Names and kinds that a form records go into a
 * ShowArgument in the arena, whose handle is put in the statement head before the text is parsed.
 * A few forms parse no text and end as a statement that does nothing.
 */
#include "server/sql/front/show_statement.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/sql_mode.h"
#include "core/text/text_field.h"
#include "core/text/utf8_cut.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/sql/front/generated_select.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/show_form_texts.h"
#include "server/sql/front/show_parser.h"
#include "server/sql/front/show_text.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun {
namespace {

// The kinds a ShowArgument records: keyword ids of the words that set them.
constexpr int32_t kKindSession = 294;
constexpr int32_t kKindGlobal = kShowKindGlobal;
constexpr int32_t kKindFunctionStatus = 1;
constexpr int32_t kKindProcedureStatus = 2;

// Rights SHOW CREATE asks of a table or view.
// Any right on a table shows its definition, as MySQL has it.
constexpr uint32_t kAnyTableRight = 0;
constexpr uint32_t kShowViewRight = 0x20000;

// The longest alias the SELECT parser keeps: the heading Tables_in_<db>
// is one.
constexpr size_t kLongestSelectAlias = 63;

// SHOW CREATE: the kind word, the ShowArgument kind and the text.
struct CreateForm {
  const char* word;
  int32_t kind;
  std::string_view text;
  // False where the form moves no counter; Create then leaves the row's counter unread.
  bool counted;
  ComCounter counter;
};
// TABLE must stay the first row, because Create takes the table kind from kCreateForms[0]. The
// kinds of VIEW and USER are repeated in kKindView and kKindUser and have to change together with
// them. DATABASE and SCHEMA share one text, by which Create knows the rows that accept IF NOT
// EXISTS.
constexpr CreateForm kCreateForms[] = {
    {"TABLE", 126, show_texts::kCreateTable, true, ComCounter::kShowCreateTable},
    {"VIEW", 209, show_texts::kCreateView, false, ComCounter::kShowCreateTable},
    {"TRIGGER", 203, show_texts::kCreateTrigger, true, ComCounter::kShowCreateTrigger},
    {"DATABASE", 225, show_texts::kCreateDatabase, true, ComCounter::kShowCreateDb},
    {"SCHEMA", 435, show_texts::kCreateDatabase, true, ComCounter::kShowCreateDb},
    {"USER", 346, show_texts::kCreateUser, true, ComCounter::kShowCreateUser},
    {"EVENT", 404, show_texts::kCreateEvent, true, ComCounter::kShowCreateEvent},
    {"FUNCTION", 405, show_texts::kCreateFunction, false, ComCounter::kShowCreateEvent},
    {"PROCEDURE", 406, show_texts::kCreateProcedure, false, ComCounter::kShowCreateEvent},
};
constexpr int32_t kKindView = 209;
constexpr int32_t kKindUser = 346;

// Must begin with exactly "SELECT * ": Databases cuts that many characters off to put its own
// select list in front of FROM. The inner SELECT makes Database a real column, so that a WHERE on
// the outer one can name it.
constexpr std::string_view kDatabasesText = R"(SELECT * FROM (SELECT SCHEMA_NAME as "Database" FROM SYS.V$SCHEMATA) )";
// The columns' names are quoted: FIELD, NULL, KEY and DEFAULT are words
// of the SELECT parser.
constexpr std::string_view kFieldsText = "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ";
constexpr std::string_view kFullFieldsText =
    "SELECT `Field`,`Type`,`Collation`,`Null`,`Key`,`Default`,`Extra`,`Privileges`,`Comment` FROM SYS.V$FIELDS ";
constexpr std::string_view kFieldsOrder = " ORDER BY FIELDNO";
constexpr std::string_view kDescribeText =
    "SELECT `Field`,`Type`,`Null`,`Key`,`Default`,`Extra` FROM SYS.V$FIELDS ORDER BY FIELDNO";
// Clients read these by MySQL's column names.
constexpr std::string_view kStatusText = "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$STATUS";
constexpr std::string_view kVariablesText =
    "SELECT VARIABLE_NAME AS Variable_name, VALUE AS Value FROM SYS.V$VARIABLES";

}  // namespace

namespace {

// The words MySQL's SHOW forms begin with: a form of these this server
// lacks is not built; any other word is no SHOW statement at all.
bool BeginsMySqlShowForm(const QueryWords& w, int32_t g) {
  // Consulted only after both dispatchers have declined the word. SHOW EXTENDED COLUMNS, say,
  // finds EXTENDED here and gets kUnderDevelopment, while an unknown word gets a syntax error.
  static constexpr const char* kWords[] = {
      "BINARY",  "BINLOG",    "CHARACTER", "CHARSET",   "COLLATION", "COLUMNS",   "FIELDS",   "CREATE",
      "DATABASES", "SCHEMAS", "ENGINE",    "ENGINES",   "STORAGE",   "ERRORS",    "EVENTS",   "FUNCTION",
      "GRANTS",  "INDEX",     "INDEXES",   "KEYS",      "MASTER",    "OPEN",      "PLUGINS",  "PRIVILEGES",
      "PROCEDURE", "PROCESSLIST", "PROFILE", "PROFILES", "RELAYLOG", "SLAVE",     "STATUS",   "TABLE",
      "TABLES",  "TRIGGERS",  "VARIABLES", "WARNINGS",  "FULL",      "GLOBAL",    "SESSION",  "LOCAL",
      "COUNT",   "EXTENDED"};
  for (const char* word : kWords) {
    if (w.Is(g, word)) return true;
  }
  return false;
}

}  // namespace

// g is the index of the form's keyword: 0 for SHOW TABLES, 1 for SHOW FULL TABLES, 4 for SHOW
// COUNT(*) WARNINGS. It is handed on to the form, which uses it to judge the prefix and to find
// where its tail begins.
int32_t ShowParser::Show() {
  if (t_.count == 0) return w_.Fail(kShowStatementSyntaxError, 0);  // SHOW of nothing
  int32_t g = 0;
  if (w_.Is(0, "COUNT")) {
    if (!IsCountStar()) return kShowStatementSyntaxError;
    g = 4;
  } else if (IsPrefix(0) && t_.count > 1) {
    // A prefix word with nothing after it stays at g 0 and is looked up as the form word itself.
    g = 1;
  }
  // Every form needs a known account.
  if (int32_t rc = CheckServerRight(0); rc != kOk) return rc;
  // Any code but kNotThisForm, kOk and errors alike, is the statement's result, so a form that
  // matched its keyword and then failed is not tried again as another.
  if (int32_t rc = kNotThisForm; (rc = ShowListing(g)) != kNotThisForm) return rc;
  if (int32_t rc = kNotThisForm; (rc = ShowServerForm(g)) != kNotThisForm) return rc;
  if (!BeginsMySqlShowForm(w_, g)) return w_.Fail(kShowStatementSyntaxError, g);
  p_.errorWord = g;
  return kUnderDevelopment;
}

// Takes name or db.name, with an optional kind word in front. The kind word counts as one only if
// another word follows that is not a dot, so a lone kind word is read as a table's name and one
// before a dot as a database's. In both shapes the object is the last word, n - 1.
int32_t ShowParser::Describe() {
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
  // The text parsed below is a SELECT, so the head is given that class and a cleared change mark
  // first; storing the whole loaded record back keeps its other fields.
  StatementHeadRecord head = LoadRecord<StatementHeadRecord>(p_.Head());
  head.statement_class = static_cast<uint8_t>(StatementClass::kSelect);
  head.change_mark = 0;
  StoreRecord(p_.Head(), head);
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  ShowText text;
  if (!text.Append(kDescribeText)) return kDescStatementSyntaxError;
  return ParseGenerated(text);
}

int32_t ShowParser::ShowListing(int32_t g) {
  if (w_.Is(g, "DATABASES") || w_.Is(g, "SCHEMAS")) return Databases(g);
  // Tables has no test for the COUNT(*) prefix, so it is refused here.
  if (w_.Is(g, "TABLES")) return g == 4 ? kShowStatementSyntaxError : Tables(g);
  if (w_.Is(g, "COLUMNS") || w_.Is(g, "FIELDS")) return Columns(g);
  if (w_.Is(g, "TABLE")) return TableStatus(g);
  if (w_.Is(g, "INDEX") || w_.Is(g, "KEYS") || w_.Is(g, "INDEXES")) return Indexes(g);
  if (w_.Is(g, "TRIGGERS")) return Triggers(g);
  if (w_.Is(g, "FUNCTION") || w_.Is(g, "PROCEDURE")) return Routines(g);
  if (w_.Is(g, "EVENTS")) return Events(g);
  if (w_.Is(g, "OPEN")) return OpenTables(g);
  if (w_.Is(g, "CREATE")) return Create(g);
  return kNotThisForm;
}

int32_t ShowParser::ShowServerForm(int32_t g) {
  if (w_.Is(g, "VARIABLES")) return Settings(g, kVariablesText, ComCounter::kShowVariables);
  if (w_.Is(g, "STATUS")) return Settings(g, kStatusText, ComCounter::kShowStatus);
  if (w_.Is(g, "CHARACTER") || w_.Is(g, "CHAR")) {
    if (g != 0 || !w_.Is(1, "SET")) return kShowStatementSyntaxError;
    return Listed(show_texts::kCharset, 2, "Charset", {}, ComCounter::kShowCharsets);
  }
  if (w_.Is(g, "CHARSET")) return OnlyPlain(g, show_texts::kCharset, "Charset", ComCounter::kShowCharsets);
  if (w_.Is(g, "COLLATION")) return OnlyPlain(g, show_texts::kCollation, "Collation", ComCounter::kShowCollations);
  if (w_.Is(g, "ERRORS")) return Diagnostics(g, show_texts::kErrors, show_texts::kCountErrors, ComCounter::kShowErrors);
  if (w_.Is(g, "WARNINGS")) {
    return Diagnostics(g, show_texts::kWarnings, show_texts::kCountWarnings, ComCounter::kShowWarnings);
  }
  if (w_.Is(g, "ENGINE")) return Engine(g);
  if (w_.Is(g, "ENGINES")) {
    const bool prefix_ok = g == 0 || (g == 1 && w_.Is(0, "STORAGE"));
    return prefix_ok ? Whole(g, show_texts::kEngines, ComCounter::kShowStorageEngines) : kShowStatementSyntaxError;
  }
  if (w_.Is(g, "GRANTS")) return Grants(g);
  if (w_.Is(g, "PRIVILEGES")) return Whole(g, show_texts::kPrivileges, ComCounter::kShowPrivileges);
  if (w_.Is(g, "PROCESSLIST")) return Processlist(g);
  if (w_.Is(g, "PROFILES")) return Whole(g, show_texts::kProfiles, ComCounter::kShowProfiles);
  if (w_.Is(g, "PROFILE")) return Profile(g);
  if (w_.Is(g, "LOGS")) {
    const bool binary = g == 1 && (w_.Is(0, "BINARY") || w_.Is(0, "MASTER"));
    return binary ? Whole(g, show_texts::kBinaryLogs, ComCounter::kShowBinlogs) : kShowStatementSyntaxError;
  }
  if (w_.Is(g, "PLUGINS")) {
    // The same test as Whole makes, written out because this form moves no counter.
    if (g != 0 || t_.count != 1) return kShowStatementSyntaxError;
    return ParseText(show_texts::kPlugins);
  }
  if (w_.Is(g, "MASTER") || w_.Is(g, "SLAVE") || w_.Is(g, "RELAYLOG")) return Empty();
  if (w_.Is(g, "BINLOG")) {
    CountCom(ComCounter::kShowBinlogEvents);
    return Empty();
  }
  return kNotThisForm;
}

bool ShowParser::IsCountStar() const {
  return t_.count >= 5 && w_.Opens(1) && IsWord(2, "*") && w_.Closes(3);
}

// Compares the exact bytes and is false past the last word, so callers may ask about the word
// after the one they hold.
bool ShowParser::IsWord(int32_t i, std::string_view word) const {
  return i < t_.count && std::string_view(t_.words[i], static_cast<size_t>(t_.lengths[i])) == word;
}

int32_t ShowParser::Listed(std::string_view view_text, int32_t tail, std::string_view column,
                           std::string_view order, ComCounter counter) {
  CountCom(counter);
  return Filtered(view_text, tail, column, order);
}

int32_t ShowParser::Filtered(std::string_view view_text, int32_t tail, std::string_view column, std::string_view order) {
  ShowText text;
  if (!text.Append(view_text)) return kShowStatementSyntaxError;
  if (int32_t rc = AppendTail(tail, text, column, order); rc != kOk) return rc;
  return ParseGenerated(text);
}

int32_t ShowParser::ParseText(std::string_view view_text) {
  ShowText text;
  if (!text.Append(view_text)) return kShowStatementSyntaxError;
  return ParseGenerated(text);
}

// Reads an optional FROM and database at word from, and sets tail to the word after them. For
// TRIGGERS FROM shop LIKE 'a%' from is 1 and tail becomes 3; without a FROM, tail is from itself
// and the database name is left as it was.
int32_t ShowParser::ReadFromDatabase(int32_t from, ShowNames& names, int32_t& tail) {
  if (!IsFrom(from)) {
    tail = from;
    return kOk;
  }
  if (!ReadName(from + 1, names.database)) return kShowStatementSyntaxError;
  tail = from + 2;
  return kOk;
}

int32_t ShowParser::TableStatus(int32_t g) {
  if (g != 0 || !w_.Is(1, "STATUS")) return kShowStatementSyntaxError;
  CountCom(ComCounter::kShowTableStatus);
  return InDatabase(show_texts::kTableStatus, "Name", " ORDER BY Name");
}

// The database is looked for at word 2, which fits only forms of two keywords with no prefix:
// TABLE STATUS and OPEN TABLES.
int32_t ShowParser::InDatabase(std::string_view view_text, std::string_view column, std::string_view order) {
  ShowNames names;
  int32_t tail = 0;
  if (int32_t rc = ReadFromDatabase(2, names, tail); rc != kOk) return rc;
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return Filtered(view_text, tail, column, order);
}

int32_t ShowParser::Indexes(int32_t g) {
  if (g != 0 || t_.count < 3 || !IsFrom(1)) return kShowStatementSyntaxError;
  ShowNames names;
  int32_t tail = 0;
  if (int32_t rc = ReadTableName(2, names, tail); rc != kOk) return rc;
  CountCom(ComCounter::kShowKeys);
  if (int32_t rc = CheckTable(names); rc != kOk) return rc;
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  ShowText text;
  // The table's name is added as a string literal, a value the view's rows are compared with, not
  // as an identifier.
  bool fits = text.Append(show_texts::kIndex) && text.AppendLiteral(names.object, NoBackslashEscapes());
  if (tail < t_.count) {
    // A LIKE with its pattern is accepted but adds nothing to the text.
    if (w_.Is(tail, "LIKE") && tail + 2 == t_.count && IsStringLiteral(tail + 1)) return Finish(fits, text);
    if (!w_.Is(tail, "WHERE") || tail + 1 >= t_.count) return kShowStatementSyntaxError;
    const int32_t limit = TopLevelLimit(tail + 1);
    // The text already holds the condition on the table, so the typed one is joined by AND. The
    // parentheses keep a typed a OR b under that condition; without them the OR would let in rows
    // of other tables. A LIMIT has to stay outside, after the closing one.
    fits = fits && text.Append(" AND (") && text.Append(TypedBetween(tail + 1, limit)) && text.Append(")");
    if (limit < t_.count) fits = fits && text.Append(" ") && text.Append(TypedFrom(limit));
  }
  return Finish(fits, text);
}

// Forms gather the results of their appends in fits and test them once here, so a text that ran
// out of room is refused and not parsed cut short.
int32_t ShowParser::Finish(bool fits, const ShowText& text) {
  return fits ? ParseGenerated(text) : kShowStatementSyntaxError;
}

int32_t ShowParser::Triggers(int32_t g) {
  if (g != 0) return kShowStatementSyntaxError;
  ShowNames names;
  int32_t tail = 0;
  if (int32_t rc = ReadFromDatabase(1, names, tail); rc != kOk) return rc;
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return Listed(show_texts::kTriggers, tail, "Table", {}, ComCounter::kShowTriggers);
}

// Both kinds of routine run one text, told apart by the recorded kind, and no counter moves. Only
// PROCEDURE reads a FROM; for FUNCTION the tail stays at 2, so AppendTail meets the FROM and
// refuses it.
int32_t ShowParser::Routines(int32_t g) {
  if (g != 0) return kShowStatementSyntaxError;
  if (w_.Is(1, "CODE")) return Empty();
  if (!w_.Is(1, "STATUS")) return kShowStatementSyntaxError;
  ShowNames names;
  int32_t tail = 2;
  if (w_.Is(0, "PROCEDURE")) {
    names.kind = kKindProcedureStatus;
    if (int32_t rc = ReadFromDatabase(2, names, tail); rc != kOk) return rc;
  } else {
    names.kind = kKindFunctionStatus;
  }
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return Filtered(show_texts::kRoutineStatus, tail, "Name", {});
}

int32_t ShowParser::Events(int32_t g) {
  if (g > 1) return kShowStatementSyntaxError;
  ShowNames names;
  int32_t tail = 0;
  if (int32_t rc = ReadFromDatabase(g + 1, names, tail); rc != kOk) return rc;
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return Listed(show_texts::kEvents, tail, "Name", {}, ComCounter::kShowEvents);
}

int32_t ShowParser::OpenTables(int32_t g) {
  if (g != 0 || !w_.Is(1, "TABLES")) return kShowStatementSyntaxError;
  return InDatabase(show_texts::kOpenTables, "Table", {});
}

// The name stands at word 2, or at 5 after IF NOT EXISTS. CREATE TABLE a.b has five words, name 2
// plus three for the qualified name; CREATE DATABASE IF NOT EXISTS shop has six, name 5 plus one.
int32_t ShowParser::Create(int32_t g) {
  if (g != 0 || t_.count < 3) return kShowStatementSyntaxError;
  const CreateForm* form = nullptr;
  for (const CreateForm& candidate : kCreateForms) {
    if (w_.Is(1, candidate.word)) form = &candidate;
  }
  if (form == nullptr) return kShowStatementSyntaxError;
  // Accounts are written user@host, which the name reading below does not handle, so USER leaves
  // here.
  if (form->kind == kKindUser) return CreateUser();
  const bool if_not_exists =
      form->text == show_texts::kCreateDatabase && w_.Is(2, "IF") && w_.Is(3, "NOT") && w_.Is(4, "EXISTS");
  const int32_t name = if_not_exists ? 5 : 2;
  ShowNames names;
  const bool qualified = IsDot(name + 1);
  if (qualified && (!ReadName(name, names.database) || !ReadName(name + 2, names.object))) {
    return kShowStatementSyntaxError;
  }
  if (!qualified && !ReadName(name, names.object)) return kShowStatementSyntaxError;
  names.kind = form->kind;
  std::string_view view_text = if_not_exists ? show_texts::kCreateDatabaseIfNotExists : form->text;
  bool counted = form->counted;
  // For these two the object found decides, not the word typed: SHOW CREATE TABLE of a view asks
  // for the view right, records the view kind, runs the view text and moves no counter.
  if (form->kind == kKindView || form->kind == kCreateForms[0].kind) {
    const ObjectInfo* object = nullptr;
    if (int32_t rc = FindTable(names, object); rc != kOk) return rc;
    const bool view = object != nullptr && object->m_pView != nullptr;
    if (object != nullptr) {
      const uint32_t right = view || form->kind == kKindView ? kShowViewRight : kAnyTableRight;
      if (int32_t rc = CheckTableRight(*object, right); rc != kOk) return rc;
    }
    if (view) {
      names.kind = kKindView;
      view_text = show_texts::kCreateView;
      counted = false;
    }
  }
  // Extra words are refused only after the lookup, so for a table or view the lookup's or the
  // right's error comes before the syntax error.
  if (t_.count != name + (qualified ? 3 : 1)) return kShowStatementSyntaxError;
  if (counted) CountCom(form->counter);
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return ParseText(view_text);
}

// A named account needs the CREATE USER right; CURRENT_USER, the session's
// own, none. The view checks the account it finds again.
int32_t ShowParser::CreateUser() {
  ShowNames names;
  if (int32_t rc = ReadAccount(2, names); rc != kOk) return rc;
  if (names.object[0] != '\0') {
    if (int32_t rc = CheckServerRight(kPrivilegeCreateUser); rc != kOk) return rc;
  }
  names.kind = kKindUser;
  CountCom(ComCounter::kShowCreateUser);
  if (int32_t rc = WriteArgument(names); rc != kOk) return rc;
  return ParseText(show_texts::kCreateUser);
}

// MASTER is a prefix in MASTER LOGS but not in MASTER STATUS. Taken as one there, it would make
// STATUS the form word, and Settings would refuse it because word 0 is neither GLOBAL nor SESSION;
// as it is, g stays 0 and ShowServerForm answers MASTER with Empty.
bool ShowParser::IsPrefix(int32_t i) const {
  if (w_.Is(i, "MASTER")) return !w_.Is(i + 1, "STATUS");
  return w_.Is(i, "FULL") || w_.Is(i, "GLOBAL") || w_.Is(i, "SESSION") || w_.Is(i, "BINARY") ||
         w_.Is(i, "STORAGE");
}

// Tells AppendLiteral whether a backslash is an ordinary character in this session's string
// literals. Without a session it is taken to be an escape.
bool ShowParser::NoBackslashEscapes() const {
  return p_.session != nullptr && (p_.session->SqlMode() & sql_mode::kNoBackslashEscapes) != 0;
}

// The bound is tested before the token arrays are read, so an index past the last word gives
// false.
bool ShowParser::ReadName(int32_t i, char* out) const {
  return i < t_.count && p_.GetNameToken(t_.words[i], t_.lengths[i], out) != 0;
}

// With LIKE 'a%' the select list becomes Database AS Database (a%), put in place of the text's own
// "SELECT * ". The WHERE that AppendTail adds still names the inner column, Database, since an
// outer alias cannot be used there.
int32_t ShowParser::Databases(int32_t g) {
  if (g != 0) return kShowStatementSyntaxError;
  CountCom(ComCounter::kShowDatabases);
  ShowText text;
  ShowText list;
  const bool headed = LikeHeading(1, "Database", " ", &list);
  constexpr std::string_view kAllColumns = "SELECT * ";
  if (!(headed ? text.Append(list.view()) && text.Append(kDatabasesText.substr(kAllColumns.size()))
               : text.Append(kDatabasesText))) {
    return kShowStatementSyntaxError;
  }
  if (int32_t rc = AppendTail(1, text, "Database", {}); rc != kOk) return rc;
  return ParseGenerated(text);
}

// Lists the tables of the named database or, without FROM, of the session's current one. In the
// second case names.database stays empty, so the argument records no database; the current name is
// used only for the heading.
int32_t ShowParser::Tables(int32_t g) {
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
  // Room for the prefix and a full name buffer; the copy below relies on the database name being
  // no longer than kNameBufferSize.
  char heading[kColumnPrefix.size() + ServerSqlParser::kNameBufferSize] = {};
  std::memcpy(heading, kColumnPrefix.data(), kColumnPrefix.size());
  std::memcpy(heading + kColumnPrefix.size(), database.data(), database.size());
  // The heading is one alias of the SELECT: the name of a long database
  // is cut (at a whole character) to what an alias holds.
  const std::string_view whole(heading, kColumnPrefix.size() + database.size());
  // The prefix takes 10 of the 63 bytes, so a database name of more than 53 bytes is cut. From
  // here on the cut form is the column's name in the select list, the LIKE and the ORDER BY.
  const std::string_view shown = whole.substr(0, WholeCharacterPrefix(whole, kLongestSelectAlias));
  ShowText column;
  if (!column.AppendIdentifier(shown)) return kShowStatementSyntaxError;
  ShowText text;
  ShowText list;
  const bool headed = LikeHeading(tail, shown, full ? ", Table_type " : " ", &list);
  // The inner SELECT gives TABLE_NAME the heading as its alias, which makes it a column the outer
  // WHERE and ORDER BY can use.
  bool fits = text.Append(headed ? list.view() : "SELECT * ") && text.Append("FROM (SELECT TABLE_NAME ") &&
              text.Append(column.view());
  fits = fits && text.Append(full ? ",TABLE_TYPE Table_type FROM SYS.V$TABLES)  " : " FROM SYS.V$TABLES) ");
  ShowText order;
  fits = fits && order.Append(" ORDER BY ") && order.Append(column.view());
  if (!fits) return kShowStatementSyntaxError;
  // The client is shown the heading whole, as MySQL shows it, where the
  // query's alias is cut.
  std::string full_heading(whole);
  if (headed) full_heading.append(" (").append(LikePattern(tail)).append(")");
  // The full heading is recorded only if the alias was cut or a LIKE pattern belongs in it;
  // otherwise the alias is already right and an empty heading is written. One with a NUL byte in
  // it is not recorded.
  const bool cut = full_heading.find('\0') == std::string::npos && (whole.size() > shown.size() || headed);
  if (int32_t rc = WriteArgument(names, cut ? std::string_view(full_heading) : std::string_view()); rc != kOk) {
    return rc;
  }
  if (int32_t rc = AppendTail(tail, text, column.view(), order.view()); rc != kOk) return rc;
  return ParseGenerated(text);
}

int32_t ShowParser::Columns(int32_t g) {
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
  if (int32_t rc = AppendTail(tail, text, "`Field`", kFieldsOrder); rc != kOk) return rc;
  return ParseGenerated(text);
}

// Reads t, db.t or t FROM db, with an optional kind word in front, and sets tail to the word
// after. A kind word followed by a dot or FROM is itself a name. In COLUMNS FROM t FROM shop LIKE
// 'a%' p is 2 and tail becomes 5, on LIKE.
int32_t ShowParser::ReadTableName(int32_t p, ShowNames& names, int32_t& tail) {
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

// Show lets other prefixes through with g 1, FULL or BINARY for example, so word 0 is tested here.
// With no prefix the kind is left as ShowNames starts it.
int32_t ShowParser::Settings(int32_t g, std::string_view view, ComCounter counter) {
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
  // LIKE has to test the view's own column: the alias Variable_name belongs to the same SELECT and
  // cannot be named in its WHERE.
  if (int32_t rc = AppendTail(g + 1, text, "VARIABLE_NAME", {}); rc != kOk) return rc;
  return ParseGenerated(text);
}

// Can return kOk with found null, when the parser has no table objects, so callers test both. A
// table that is not found leaves its name in the session's message text. An empty database name is
// passed on as a null pointer.
int32_t ShowParser::FindTable(const ShowNames& names, const ObjectInfo*& found) {
  found = nullptr;
  if (p_.tableObjects == nullptr) return kOk;
  ObjectInfo* object = nullptr;
  const int32_t rc = p_.LookupTableObject(names.object, object, names.database[0] != '\0' ? names.database : nullptr);
  if (rc == kTableNotFound && p_.session != nullptr) p_.session->SetMessageText(names.object);
  found = object;
  return rc;
}

int32_t ShowParser::CheckTable(const ShowNames& names) {
  const ObjectInfo* object = nullptr;
  if (int32_t rc = FindTable(names, object); rc != kOk) return rc;
  return object != nullptr ? CheckTableRight(*object, kPrivilegeSelect) : kOk;
}

// Adds what follows the form from word k: nothing, LIMIT, LIKE or WHERE. The order goes after any
// condition and before any LIMIT, as SQL requires: WHERE a = 1 LIMIT 5 with an order on FIELDNO
// becomes WHERE a = 1 ORDER BY FIELDNO LIMIT 5. An empty column means that the form takes no LIKE
// or WHERE. A keyword with no word after it is refused.
int32_t ShowParser::AppendTail(int32_t k, ShowText& text, std::string_view column, std::string_view order) {
  if (k >= t_.count) return text.Append(order) ? kOk : kShowStatementSyntaxError;
  if (k + 1 >= t_.count) return kShowStatementSyntaxError;
  bool fits = true;
  if (w_.Is(k, "LIMIT")) {
    fits = text.Append(order) && text.Append(" ") && text.Append(TypedFrom(k));
  } else if (w_.Is(k, "LIKE")) {
    // The pattern must be the last word, so LIKE 'a%' LIMIT 5 is refused. IsStringLiteral also
    // ensures at least two characters, which keeps the length less its two quotes from going
    // negative.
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

std::string_view ShowParser::LikePattern(int32_t k) const {
  // The word holds the literal's value between its quotes.
  return {t_.words[k + 1] + 1, static_cast<size_t>(t_.lengths[k + 1] - 2)};
}

// Builds the select list that heads the column with its pattern, and returns false if the tail is
// not exactly LIKE and a string; callers then select *. The 3 counts the space and both
// parentheses: Database with a% gives Database (a%), 8 + 2 + 3 = 13 bytes. After a failed append
// list may be half filled, so it is used only on true.
bool ShowParser::LikeHeading(int32_t k, std::string_view column, std::string_view more, ShowText* list) const {
  if (k + 2 != t_.count || !w_.Is(k, "LIKE") || !IsStringLiteral(k + 1)) return false;
  const std::string_view pattern = LikePattern(k);
  size_t size = column.size() + pattern.size() + 3;
  char heading[kLongestSelectAlias] = {};
  if (size > kLongestSelectAlias || pattern.find('\0') != std::string_view::npos) {
    // The column's own name then: the text keeps its shape either way.
    size = column.size();
    // The column's name must itself fit in kLongestSelectAlias; Tables cuts its heading to that
    // length before calling.
    std::memcpy(heading, column.data(), size);
  } else {
    std::memcpy(heading, column.data(), column.size());
    std::memcpy(heading + column.size(), " (", 2);
    std::memcpy(heading + column.size() + 2, pattern.data(), pattern.size());
    heading[size - 1] = ')';
  }
  return list->Append("SELECT ") && list->AppendIdentifier(column) && list->Append(" AS ") &&
         list->AppendIdentifier({heading, size}) && list->Append(more);
}

// Reads the token arrays without a bound test, so callers first make sure that word i exists. A
// double-quoted word is a string only while ANSI quotes are off; with them on it is an identifier.
bool ShowParser::IsStringLiteral(int32_t i) const {
  const char* word = t_.words[i];
  const int32_t n = t_.lengths[i];
  if (t_.kinds[i] != TokenKind::kQuoted || n < 2 || word[n - 1] != word[0]) return false;
  return word[0] == '\'' || (word[0] == '"' && !p_.AnsiQuotes());
}

// Finds the LIMIT that ends a WHERE, skipping those in parentheses: in a IN (SELECT b FROM c LIMIT
// 1) LIMIT 5 it is the second. Returns the word count if there is none, which TypedBetween takes
// as the end of the statement.
int32_t ShowParser::TopLevelLimit(int32_t i) const {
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

// Copies the condition as it was typed, by offsets and not word by word, so its quotes and spacing
// survive. An end past the last word has no offset and goes to TypedFrom.
std::string_view ShowParser::TypedBetween(int32_t i, int32_t end) const {
  if (end >= t_.count) return TypedFrom(i);
  std::string_view typed(t_.text + t_.offsets[i], static_cast<size_t>(t_.offsets[end] - t_.offsets[i]));
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t' || typed.back() == '\n' ||
                            typed.back() == '\r')) {
    typed.remove_suffix(1);
  }
  return typed;
}

// Runs to the end of the call's text, so the offsets and call_.length must be measured over the
// same text.
std::string_view ShowParser::TypedFrom(int32_t i) const {
  const int32_t from = t_.offsets[i];
  return {t_.text + from, static_cast<size_t>(call_.length - from)};
}

// The head gets the handle last, so a failed allocation leaves it as it was. The record is filled
// after the names are allocated, which relies on the arena keeping earlier records in place. The
// caller must have an arena and a head; SplitRest checks both.
int32_t ShowParser::WriteArgument(const ShowNames& names, std::string_view heading) {
  uint8_t* record = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(*p_.arena, sizeof(ShowArgument), record, handle) != kOk) return kOutOfMemory;
  ShowArgument argument{};
  argument.kind = names.kind;
  if (int32_t rc = WriteName(ReadTextField(names.object), argument.object_name); rc != kOk) return rc;
  if (int32_t rc = WriteName(ReadTextField(names.database), argument.database_name); rc != kOk) return rc;
  if (int32_t rc = WriteName(heading, argument.heading); rc != kOk) return rc;
  StoreRecord(record, argument);
  std::memcpy(p_.Head() + kShowArgumentHeadOffset, &handle, sizeof handle);
  return kOk;
}

// An empty name allocates nothing and gets handle 0, which is how the argument shows that a name
// is absent. Otherwise one byte more than the name is allocated.
int32_t ShowParser::WriteName(std::string_view name, uint32_t& handle) {
  handle = 0;
  if (name.empty()) return kOk;
  uint8_t* item = nullptr;
  if (AllocRecord(*p_.arena, static_cast<uint32_t>(name.size()) + 1, item, handle) != kOk) return kOutOfMemory;
  std::memcpy(item, name.data(), name.size());
  return kOk;
}

int32_t ShowParser::ParseGenerated(const ShowText& text) {
  return ParseGeneratedSelect(p_, text.view(), call_.firstWord);
}

namespace {

// The null tests cover the whole statement: the forms use the arena and the head later without
// testing them. Splitting begins at call.start, so word 0 is the first word after SHOW or
// DESCRIBE.
int32_t SplitRest(ServerSqlParser& parser, const StatementCall& call, TokenList& tokens) {
  if (parser.arena == nullptr || parser.Head() == nullptr) return kNullArgument;
  return parser.SplitWords(call.text, call.length, call.sharedText, call.start, tokens);
}

}  // namespace

int32_t ParseShowStatement(ServerSqlParser& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitRest(parser, call, tokens); rc != kOk) return rc;
  return ShowParser(parser, tokens, call).Show();
}

int32_t ParseDescribeStatement(ServerSqlParser& parser, const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitRest(parser, call, tokens); rc != kOk) return rc;
  if (tokens.count == 0) return kDescStatementSyntaxError;
  return ShowParser(parser, tokens, call).Describe();
}

}  // namespace trelun
