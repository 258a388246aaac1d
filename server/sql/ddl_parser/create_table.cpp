/*
 * Parses CREATE TABLE from the table name on and fills the table record in the parser's arena.
 * ParseCreateTable reads the name, then the next words choose between LIKE, a SELECT, or a column
 * body with options and an optional SELECT behind it. The steps share their results through that
 * record: each takes a copy with Table(), changes it and writes it back with SaveTable(), so a
 * copy must be saved before another step reads the record. File options go to the CREATE record
 * instead. Columns take over the table's character set only once the options have been read.
 */
#include "server/sql/ddl_parser/create_table.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/collation_ids.h"
#include "core/text/text_compare.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/parse_session.h"

namespace trelun {
namespace {

// The largest value that the one-byte initrans field can hold.
constexpr int64_t kMaxInitrans = 255;
constexpr size_t kMaxFileName = 255;
constexpr size_t kMaxPassword = 14;

// A NUL-terminated name into a 64-byte field, NUL-padded; a name of 64
// bytes fills it without a NUL.
void CopyName(char* field, const char* name) {
  // strnlen stops at the field's size, so a name that fills its source without a NUL is not read
  // past. Clearing first leaves no rest of an earlier, longer name.
  const size_t n = strnlen(name, kObjectNameField);
  std::memset(field, 0, kObjectNameField);
  std::memcpy(field, name, n);
}

// The word without the quotes of a literal.
std::string_view Unquoted(std::string_view word) {
  // The size test keeps a lone quote from counting as both the opening and the closing one. Only
  // the outer pair goes; escapes inside the literal stay as written.
  if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"') && word.back() == word.front()) {
    return word.substr(1, word.size() - 2);
  }
  return word;
}

struct OptionValue {
  std::string_view word;
  uint8_t value;
};

}  // namespace

CreateTableParser::CreateTableParser(const DdlTokens& tokens, const DdlClauses& clauses, const CreateTableCall& call)
    : t_(tokens), clauses_(clauses), call_(call), columns_(tokens, clauses, ColumnGrammar::kTableBody) {}

CBaseBson& CreateTableParser::Arena() const { return *t_.Parser().arena; }
// Returns a copy: changes to it are lost unless SaveTable writes them back.
CreateTableRecord CreateTableParser::Table() const { return ReadRecord<CreateTableRecord>(Arena(), call_.table); }
void CreateTableParser::SaveTable(const CreateTableRecord& table) const { WriteRecord(Arena(), call_.table, table); }

// Cuts the name to 64 bytes and keeps it in the parser's own buffer, so the session is not handed
// a caller's local array.
void CreateTableParser::SetErrorName(const char* name) {
  const size_t n = strnlen(name, kObjectNameField);
  std::memcpy(error_name_, name, n);
  error_name_[n] = '\0';
  if (ParseSessionView* session = t_.Parser().session; session != nullptr) session->SetMessageText(error_name_);
}

// A name token at i into `out` (up to 64 bytes and a NUL): kOk, 510, or
// 528 for a name past 64 bytes (the name is the message's argument).
int32_t CreateTableParser::ReadName(int32_t i, char (&out)[ServerSqlParser::kNameBufferSize]) const {
  // Ties the buffer to the 64-byte fields that CopyName fills: every name read here fits its field
  // whole.
  static_assert(ServerSqlParser::kNameBufferSize == kObjectNameField + 1);
  const IndexNameWord read = ReadIndexNameWord(t_, i, out);
  if (read == IndexNameWord::kTooLong) return Fail(kIdentifierTooLong, i);
  return read == IndexNameWord::kName ? kOk : kExpectedTableName;
}

int32_t CreateTableParser::ParseCreateTable(int32_t start) {
  const int32_t count = t_.Count();
  int32_t i = start;
  CreateTableRecord table = Table();
  if (i + 2 < count && t_.Is(i, "IF")) {
    if (!t_.Is(i + 1, "NOT") || !t_.Is(i + 2, "EXISTS")) return kCreateSyntaxError;
    table.if_not_exists = 1;
    // Saved at once because ReadTableName starts from its own copy of the record; an unsaved flag
    // would be lost when that copy is written back.
    SaveTable(table);
    i += 3;
  }
  // The shortest forms take three words from the name on, as in "t LIKE u".
  if (count - i < 3) return kCreateSyntaxError;
  int32_t j = 0;
  if (int32_t rc = ReadTableName(i, j); rc != kOk) return rc;
  // AS may only introduce a SELECT, bare or in parentheses, so "t AS LIKE u" ends here as a syntax
  // error.
  if (t_.Is(j, "AS")) {
    ++j;
    if (!t_.Is(j, "SELECT") && !(t_.IsChar(j, '(') && t_.Is(j + 1, "SELECT"))) return kCreateSyntaxError;
  }
  if (t_.Is(j, "LIKE")) return ReadLike(j + 1, count);
  if (t_.Is(j, "SELECT")) return ParseCreateTableSelect(j, count);
  // The SELECT and LIKE forms in parentheses must be tested before the column body, which opens
  // with the same "(".
  if (t_.IsChar(j, '(') && t_.Is(j + 1, "SELECT")) return ReadSelectInParentheses(j);
  if (t_.IsChar(j, '(') && t_.Is(j + 1, "LIKE")) {
    if (!t_.IsChar(count - 1, ')')) return kCreateSyntaxError;
    // The end is count - 1, which leaves the closing ")" out of the range that ReadLike has to use
    // up exactly.
    return ReadLike(j + 2, count - 1);
  }
  int32_t next = count;
  if (t_.IsChar(j, '(')) {
    int32_t close = 0;
    if (int32_t rc = ParseCreateTableBody(j, close); rc != kOk) return rc;
    if (int32_t rc = ParseTableOptions(close + 1, next); rc != kOk) return rc;
    // Must come after ParseTableOptions has saved the table's character set, and after the body
    // has made the columns that take it.
    InheritCharset();
    return ReadTail(next);
  }
  if (int32_t rc = ParseTableOptions(j, next); rc != kOk) return rc;
  if (next >= count) return kCreateSyntaxError;  // options without a body need their SELECT
  return ReadTail(next);
}

// [db .] table at i; `next` receives the index after it.
int32_t CreateTableParser::ReadTableName(int32_t i, int32_t& next) {
  char first[ServerSqlParser::kNameBufferSize];
  if (int32_t rc = ReadName(i, first); rc != kOk) return rc;
  CreateTableRecord table = Table();
  // With "db.t" at i, the names are at i and i + 2 and `next` becomes i + 3; with a plain "t" it
  // becomes i + 1.
  if (t_.IsChar(i + 1, '.')) {
    if (!t_.Has(i + 2)) return kCreateSyntaxError;
    char second[ServerSqlParser::kNameBufferSize];
    if (int32_t rc = ReadName(i + 2, second); rc != kOk) return rc;
    uint8_t number = 0;
    // A written database name must be found. Without a lookup object no name can be, so the
    // statement fails with that name as the message's argument.
    if (call_.databases == nullptr || !call_.databases->FindDatabase(first, number)) {
      SetErrorName(first);
      return kInvalidDatabase;
    }
    table.database_number = number;
    CopyName(table.database_name, first);
    CopyName(table.name, second);
    next = i + 3;
  } else {
    CopyName(table.name, first);
    uint8_t number = 0;
    // An unqualified name takes the session's current database. Having no session or no current
    // database is no error here: the record's database fields stay as they were.
    if (ParseSessionView* session = t_.Parser().session; session != nullptr && session->CurrentDatabase(number)) {
      table.database_number = number;
      char name[kObjectNameField + 1] = {};
      if (call_.databases != nullptr && call_.databases->DatabaseName(number, name)) {
        CopyName(table.database_name, name);
      }
    }
    next = i + 1;
  }
  SaveTable(table);
  return kOk;
}

// LIKE [db .] table, its words in [first, end) and nothing else.
int32_t CreateTableParser::ReadLike(int32_t first, int32_t end) {
  CreateTableRecord table = Table();
  table.like = 1;
  char name[ServerSqlParser::kNameBufferSize];
  // The range test comes first because LIKE may be the last word. The record is saved on failure
  // too, so it still shows that LIKE was read.
  if (first >= end || ReadName(first, name) != kOk) {
    SaveTable(table);
    return kCreateSyntaxError;
  }
  CopyName(table.like_table, name);
  int32_t rc = kOk;
  if (first + 1 == end) {
    rc = kOk;
  } else if (first + 3 == end && t_.IsChar(first + 1, '.') && ReadName(first + 2, name) == kOk) {
    // The first name was stored as the table; a "." behind it makes it the database. For "a.b",
    // "a" moves to like_database and "b" replaces it in like_table. The database is not looked up
    // here.
    std::memcpy(table.like_database, table.like_table, sizeof table.like_database);
    CopyName(table.like_table, name);
  } else {
    rc = kCreateSyntaxError;
  }
  SaveTable(table);
  return rc;
}

// "(" SELECT ... ")" with the ")" as the statement's last word.
int32_t CreateTableParser::ReadSelectInParentheses(int32_t open) {
  const int32_t last = t_.Count() - 1;
  // The first test covers a "(" that is itself the last word. The ")" stays outside the range
  // handed on, so the query parser does not see it.
  if (last <= open || !t_.IsChar(last, ')')) return kCreateSyntaxError;
  return ParseCreateTableSelect(open + 1, last);
}

// After the body and the options: [IGNORE | REPLACE] and an optional SELECT.
int32_t CreateTableParser::ReadTail(int32_t i) {
  const int32_t count = t_.Count();
  if (t_.Is(i, "IGNORE") || t_.Is(i, "REPLACE")) ++i;
  // Nothing left is a complete statement: the SELECT after a body is optional.
  if (i >= count) return kOk;
  if (t_.IsChar(i, '(')) return ReadSelectInParentheses(i);
  if (t_.Is(i, "AS")) {
    if (t_.Is(i + 1, "SELECT")) return ParseCreateTableSelect(i + 1, count);
    if (t_.IsChar(i + 1, '(')) return ReadSelectInParentheses(i + 1);
    return kCreateSyntaxError;
  }
  if (t_.Is(i, "SELECT")) return ParseCreateTableSelect(i, count);
  return kCreateSyntaxError;
}

int32_t CreateTableParser::ParseCreateTableSelect(int32_t start, int32_t end) {
  // Needed for callers that have not looked behind the "(", such as ReadTail with "(" or AS "(".
  if (!t_.Is(start, "SELECT")) return kCreateSyntaxError;
  int32_t from = -1;
  for (int32_t k = start + 1; k < end; ++k) {
    if (t_.Is(k, "FROM")) {
      from = k;
      break;
    }
  }
  // Without a FROM, as in "SELECT 1", the list is not checked here and goes straight to the query
  // block parser.
  if (from >= 0) {
    // The new table's columns are the select list's columns: a lone name
    // is a column of that name, once; "*" stands alone; any other item is
    // an expression column (the select-list parser checks its words).
    CTrelunMapString seen;
    bool star = false;
    int32_t items = 0;
    int32_t depth = 0;
    // The loop includes `from` itself, so FROM closes the last item as a comma would. Commas
    // inside parentheses do not split: "SELECT a, f(b, c) FROM t" gives two items, "a" of one word
    // and "f(b, c)" of six.
    for (int32_t k = start + 1, item = start + 1; k <= from; ++k) {
      if (k < from && t_.IsChar(k, '(')) ++depth;
      if (k < from && t_.IsChar(k, ')')) --depth;
      if (k < from && (depth != 0 || !t_.IsChar(k, ','))) continue;
      ++items;
      const int32_t words = k - item;
      item = k + 1;
      if (words != 1) continue;
      const int32_t at = k - 1;
      char name[ServerSqlParser::kNameBufferSize];
      const bool isStar = t_.IsChar(at, '*');
      if (!isStar && !t_.IsChar(at, '$') && ReadName(at, name) != kOk) return kCreateSyntaxError;
      star = star || isStar;
      const std::string word(t_.Word(at));
      uint32_t ignored = 0;
      // A repeated lone name fails, as in "SELECT a, a FROM t", because the new table would have
      // two columns of that name.
      if (word.size() <= CTrelunMapString::kKeyChars && seen.Lookup(word.c_str(), &ignored)) return kCreateSyntaxError;
      // A name too long for the map (kBadArgument) is not looked up either;
      // without memory for an entry, a repeat of it would go unseen.
      if (seen.SetAt(word.c_str(), 1) == kOutOfMemory) return kOutOfMemory;
    }
    // Tested after the loop since "*" may stand before or after the other items: both "*, a" and
    // "a, *" fail.
    if (star && items > 1) return kCreateSyntaxError;
  }
  uint32_t block = 0;
  // Cleared so that the test at the end counts only the tables of this query block.
  t_.Parser().tableCount = 0;
  if (int32_t rc = clauses_.query_block(t_.Parser(), t_.List(), start, end, block); rc != kOk) return rc;
  // The text runs again as the INSERT … SELECT that fills the table.
  int32_t text_size = 0;
  uint32_t text = 0;
  if (int32_t rc = AppendSourceText(Arena(), t_, start, end, text_size, text); rc != kOk) return rc;
  // The record gets both handles together, only after the query block and its text have succeeded.
  CreateTableRecord table = Table();
  table.query_block = block;
  table.select_text = text;
  table.as_select = 1;
  SaveTable(table);
  // A SELECT over more than one table is refused, though the record already carries its query
  // block and text by then.
  if (t_.Parser().tableCount > 1) return kCreateSyntaxError;
  return kOk;
}

// ---- Options ----

int32_t CreateTableParser::ParseTableOptions(int32_t first, int32_t& next) {
  // One copy serves all options and is saved once at the end, also after an error. ReadOption must
  // therefore change this copy and not save the record itself, or the final save would undo its
  // change. An option given twice keeps the later value.
  CreateTableRecord table = Table();
  int32_t i = first;
  int32_t rc = kOk;
  while (t_.Has(i)) {
    bool known = false;
    rc = ReadOption(i, known, table);
    // An unknown word is no error here: `next` is left on it, for ReadTail to judge.
    if (rc != kOk || !known) break;
  }
  next = i;
  SaveTable(table);
  return rc;
}

int32_t CreateTableParser::ReadFileOption(int32_t& i, size_t headField) {
  if (!t_.Has(i)) return kCreateSyntaxError;
  const std::string_view word = t_.Word(i);
  // The word still has its quotes, so the limit of 255 applies to size() - 2: a literal of 257
  // characters is the longest accepted.
  if (!t_.IsStringLiteral(i) || word.size() - 2 > kMaxFileName) return kExpectedString;
  uint32_t text = 0;
  if (int32_t rc = AppendText(Arena(), word.data() + 1, static_cast<int32_t>(word.size()) - 2, text); rc != kOk) {
    return rc;
  }
  // The address is worked out after the append and used at once. `headField` must be the offset of
  // a 32-bit text handle in the CREATE record.
  if (uint8_t* head = Arena().ConvertOffset2Addr(call_.create_head); head != nullptr) {
    StoreRecord(head + headField, text);
  }
  ++i;
  return kOk;
}

int32_t CreateTableParser::ReadOption(int32_t& i, bool& known, CreateTableRecord& table) {
  // Set up front so that an error inside an option reads as a bad option; only the fall-through at
  // the end clears it.
  known = true;
  const int32_t word = i;
  // The option's value, after an optional "=".
  auto value = [&](int32_t afterWord) {
    int32_t v = afterWord;
    if (t_.IsChar(v, '=')) ++v;
    return v;
  };
  // `out` is written only on a match, so a value not in the list leaves it alone.
  auto pick = [&](int32_t v, std::initializer_list<OptionValue> values, uint8_t& out) {
    for (const OptionValue& candidate : values) {
      if (t_.Is(v, candidate.word)) {
        out = candidate.value;
        return true;
      }
    }
    return false;
  };
  auto integer = [&](int32_t v, int64_t& out) {
    if (!t_.IsInteger(v)) return false;
    out = t_.Integer(v);
    return true;
  };
  int64_t number = 0;
  uint8_t byte = 0;
  if (t_.Is(word, "ENGINE") || t_.Is(word, "TYPE")) {
    static constexpr std::string_view kEngines[] = {"ARCHIVE", "BDB",   "CSV",    "EXAMPLE", "FEDERATED",
                                                    "HEAP",    "ISAM",  "INNODB", "MERGE",   "MYISAM",
                                                    "NDBCLUSTER", "TRELUN", "MEMORY"};
    const int32_t v = value(word + 1);
    // Presence is tested here because the word's text is read directly, with no test of its kind
    // before it.
    if (!t_.Has(v)) return kCreateSyntaxError;
    const std::string_view name = Unquoted(t_.Word(v));
    for (std::string_view engine : kEngines) {
      // Quotes and letter case do not matter: ENGINE=InnoDB and ENGINE='innodb' both match. The
      // name is only checked, not stored.
      if (EqualsNoCase(name, engine)) {
        i = v + 1;
        return kOk;
      }
    }
    return kCreateSyntaxError;
  }
  if (t_.Is(word, "AUTO_INCREMENT") || t_.Is(word, "MAX_ROWS") || t_.Is(word, "MIN_ROWS") ||
      t_.Is(word, "AVG_ROW_LENGTH") || t_.Is(word, "KEY_BLOCK_SIZE") || t_.Is(word, "STATS_SAMPLE_PAGES")) {
    const int32_t v = value(word + 1);
    // All six options need an integer, but only the three below keep theirs in the record.
    if (!integer(v, number)) return kCreateSyntaxError;
    if (t_.Is(word, "AUTO_INCREMENT")) table.auto_increment = number;
    if (t_.Is(word, "MAX_ROWS")) table.max_rows = number;
    if (t_.Is(word, "MIN_ROWS")) table.min_rows = number;
    i = v + 1;
    return kOk;
  }
  const bool isDefault = t_.Is(word, "DEFAULT");
  const int32_t option = isDefault ? word + 1 : word;
  if (t_.Is(option, "CHARSET") || (t_.Is(option, "CHARACTER") && t_.Is(option + 1, "SET"))) {
    // CHARACTER SET is two words, CHARSET one. For "DEFAULT CHARACTER SET = x" with DEFAULT at 0,
    // `option` is 1, the search for "=" starts at 3, the name is at 4 and `i` ends at 5.
    const int32_t v = value(t_.Is(option, "CHARSET") ? option + 1 : option + 2);
    if (!t_.IsNameWord(v)) return kCreateSyntaxError;
    const std::string_view name = t_.Word(v);
    table.charset = GetCharsetId(name.data(), static_cast<int32_t>(name.size()));
    // An id of 0 stands for an unknown name. It must not be stored as a valid choice, since
    // InheritCharset reads 0 as "none given".
    if (table.charset == 0) return kCreateSyntaxError;
    i = v + 1;
    // Without DEFAULT, a COLLATE that follows is left to the next round of ParseTableOptions and
    // ends up in the same field.
    if (isDefault && t_.Is(i, "COLLATE")) {
      const int32_t c = value(i + 1);
      if (!t_.IsNameWord(c)) return kCreateSyntaxError;
      const std::string_view collation = t_.Word(c);
      table.collation = GetCollationId(collation.data(), static_cast<int32_t>(collation.size()));
      if (table.collation == 0) return kCreateSyntaxError;
      i = c + 1;
    }
    return kOk;
  }
  // The collation is not compared with the character set here, as that may still follow;
  // InheritCharset compares them at the end.
  if (t_.Is(option, "COLLATE")) {
    const int32_t v = value(option + 1);
    if (!t_.IsNameWord(v)) return kCreateSyntaxError;
    const std::string_view name = t_.Word(v);
    table.collation = GetCollationId(name.data(), static_cast<int32_t>(name.size()));
    if (table.collation == 0) return kCreateSyntaxError;
    i = v + 1;
    return kOk;
  }
  // DEFAULT may only lead a character set or a collation; before any other option it is a syntax
  // error.
  if (isDefault) return kCreateSyntaxError;
  // One option with a fixed list of values. A null `field` means the value is checked and then
  // dropped.
  struct ByteOption {
    std::string_view word;
    std::initializer_list<OptionValue> values;
    uint8_t CreateTableRecord::*field;
  };
  // The codes belong to each row: DEFAULT is 2 for PACK_KEYS but 0 for ROW_FORMAT. A new option of
  // this kind needs only a row here.
  static const ByteOption kByteOptions[] = {
      {"CHECKSUM", {{"0", 0}, {"1", 1}}, &CreateTableRecord::checksum},
      {"DELAY_KEY_WRITE", {{"0", 0}, {"1", 1}}, &CreateTableRecord::delay_key_write},
      {"PACK_KEYS", {{"0", 0}, {"1", 1}, {"DEFAULT", 2}}, &CreateTableRecord::pack_keys},
      {"STATS_AUTO_RECALC", {{"0", 0}, {"1", 1}, {"DEFAULT", 2}}, nullptr},
      {"STATS_PERSISTENT", {{"0", 0}, {"1", 1}, {"DEFAULT", 2}}, nullptr},
      {"ROW_FORMAT",
       {{"DEFAULT", 0}, {"DYNAMIC", 5}, {"FIXED", 1}, {"COMPRESSED", 4}, {"REDUNDANT", 3}, {"COMPACT", 2}},
       &CreateTableRecord::row_format},
      {"INSERT_METHOD", {{"NO", 0}, {"FIRST", 1}, {"LAST", 2}}, &CreateTableRecord::insert_method},
  };
  for (const ByteOption& row : kByteOptions) {
    if (!t_.Is(word, row.word)) continue;
    const int32_t v = value(word + 1);
    if (!pick(v, row.values, byte)) return kCreateSyntaxError;
    if (row.field != nullptr) table.*row.field = byte;
    i = v + 1;
    return kOk;
  }
  if (t_.Is(word, "COMMENT") || t_.Is(word, "PASSWORD") || t_.Is(word, "CONNECTION") || t_.Is(word, "COMPRESSION") ||
      t_.Is(word, "ENCRYPTION")) {
    const int32_t v = value(word + 1);
    if (!t_.IsStringLiteral(v)) return kCreateSyntaxError;
    const std::string_view text = Unquoted(t_.Word(v));
    if (t_.Is(word, "COMMENT")) {
      const std::string_view literal = t_.Word(v);
      // Cleared first so that a second, shorter COMMENT keeps no tail of the first.
      // CopyStringLiteral is given the literal with its quotes, unlike the branches below, which
      // use the text between them.
      std::memset(table.comment, 0, sizeof table.comment);
      if (t_.Parser().CopyStringLiteral(literal.data(), static_cast<int32_t>(literal.size()), table.comment,
                                        sizeof table.comment) != 1) {
        return kCreateSyntaxError;
      }
    } else if (t_.Is(word, "PASSWORD")) {
      // A password of more than 14 bytes is refused, not cut.
      if (text.size() > kMaxPassword) return kCreateSyntaxError;
      std::memset(table.password, 0, sizeof table.password);
      std::memcpy(table.password, text.data(), text.size());
    } else if (t_.Is(word, "COMPRESSION")) {
      if (!EqualsNoCase(text, "ZLIB") && !EqualsNoCase(text, "LZ4") && !EqualsNoCase(text, "NONE")) {
        return kCreateSyntaxError;
      }
    } else if (t_.Is(word, "ENCRYPTION")) {
      // The empty literal has to be caught before text[0] is read.
      if (text.empty() || (text[0] != 'Y' && text[0] != 'y' && text[0] != 'N' && text[0] != 'n')) {
        return kCreateSyntaxError;
      }
    }
    i = v + 1;
    return kOk;
  }
  // DATA and INDEX count as options only with DIRECTORY behind them, so the value is looked for
  // two words on.
  if ((t_.Is(word, "DATA") || t_.Is(word, "INDEX")) && t_.Is(word + 1, "DIRECTORY")) {
    const int32_t v = value(word + 2);
    if (!t_.IsStringLiteral(v)) return kCreateSyntaxError;
    const std::string_view text = Unquoted(t_.Word(v));
    uint32_t ignored = 0;
    if (int32_t rc = AppendText(Arena(), text.data(), static_cast<int32_t>(text.size()), ignored); rc != kOk) {
      return rc;
    }
    i = v + 1;
    return kOk;
  }
  struct FileOption {
    std::string_view word;
    size_t field;
  };
  // These offsets are into the CREATE record, not the table's. DATAFILE and TABLEFILE share a
  // field, as do TREEFILE and INDEXFILE, so the later of a pair wins.
  static constexpr FileOption kFileOptions[] = {
      {"DATAFILE", offsetof(CreateRecord, data_file)},      {"TABLEFILE", offsetof(CreateRecord, data_file)},
      {"TREEFILE", offsetof(CreateRecord, tree_file)},      {"INDEXFILE", offsetof(CreateRecord, tree_file)},
      {"KVFILE", offsetof(CreateRecord, key_value_file)},
  };
  for (const FileOption& row : kFileOptions) {
    if (!t_.Is(word, row.word)) continue;
    // Moves `i` onto the value first, because ReadFileOption starts there and steps past it.
    i = value(word + 1);
    return ReadFileOption(i, row.field);
  }
  if (t_.Is(word, "INITRANS")) {
    const int32_t v = value(word + 1);
    // The value must fit one byte and be written in at most three characters: 255 passes, while
    // 256 and 0010 fail.
    if (!integer(v, number) || number > kMaxInitrans || t_.Word(v).size() > 3) return kExpectedNumber;
    table.initrans = static_cast<uint8_t>(number);
    i = v + 1;
    return kOk;
  }
  // UNION names the tables of a merge table, which this server has not.
  if (t_.Is(word, "UNION")) return kCreateSyntaxError;
  // kOk with `known` false and `i` unmoved ends the option list; this is how AS, SELECT, IGNORE
  // and REPLACE get to ReadTail.
  known = false;
  return kOk;
}

// Columns without a character set of their own take the table's, and its
// collation when it names one of that set.
void CreateTableParser::InheritCharset() {
  const CreateTableRecord table = Table();
  // A table collation of another character set is not passed on: the columns then take the set
  // alone.
  const bool collated = table.collation != 0 && CharsetOfCollationId(table.collation) == table.charset;
  for (uint32_t handle = table.first_column; handle != 0;) {
    ColumnDefinition column = ReadRecord<ColumnDefinition>(Arena(), handle);
    // A column that names its own character set is skipped whole, so it does not get the table's
    // collation either.
    if (column.charset == 0) {
      column.charset = table.charset;
      // The order matters: a column marked for the binary collation gets it first, and the next
      // line then finds the field set and leaves the table's collation out.
      if (column.bin_collation != 0 && column.collation == 0) column.collation = BinCollationOfCharset(table.charset);
      if (collated && column.collation == 0) column.collation = table.collation;
      // `column` is a copy, so the change counts only once written back. The walk goes on through
      // its `next` until handle 0.
      WriteRecord(Arena(), handle, column);
    }
    handle = column.next;
  }
}

}  // namespace trelun
