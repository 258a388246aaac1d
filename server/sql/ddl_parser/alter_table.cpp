#include "server/sql/ddl_parser/alter_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/collation_ids.h"
#include "server/catalog/views/charset_names.h"
#include "server/sql/ddl_parser/database_statements.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/foreign_key_clause.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/index_definition.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/index_options.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr char kPrimaryKeyName[] = "PRIMARY";

template <size_t N>
void CopyName(char (&field)[N], const char* name) {
  std::memset(field, 0, N);
  std::memcpy(field, name, strnlen(name, N - 1));
}

// A table's or database's name into its 64-byte field: a name of 64 bytes
// fills it without a NUL (`name` may be such a field too).
void CopyTableName(char (&field)[kObjectNameField], const char* name) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name, strnlen(name, sizeof field));
}

// What the statement's actions let it become once every clause is read.
struct ChainSummary {
  uint32_t actions = 0;
  uint32_t runnable = 0;  // IsIndexAction
  uint32_t columns = 0;   // IsAlterColumnAction, kAlterTableOption
  uint32_t no_changes = 0;
  uint32_t in_place_keys = 0;  // added keys only the key clauses alone build
  uint32_t renames = 0;        // RENAME [TO] of the table
  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t last_kind = 0;
};

class AlterTableParser {
 public:
  AlterTableParser(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject)
      : p_(parser), words_(words), w_(parser, words), arena_(*parser.arena), head_(ddlObject) {}

  int32_t Run() {
    int32_t i = w_.Id(0) == ddl_word::kIgnore || w_.Id(0) == ddl_word::kUndo ? 2 : 1;
    if (int32_t rc = TableName(i); rc != kOk) return rc;
    if (!w_.Has(i)) return w_.Fail(kAlterSyntaxError, i);
    for (;;) {
      const int32_t last = ClauseEnd(i);
      if (last < i) return w_.Fail(kAlterSyntaxError, i);
      if (int32_t rc = Clause(i, last); rc != kOk) return rc;
      i = last + 1;
      if (!w_.Has(i)) break;
      if (!w_.Has(++i)) return w_.Fail(kAlterSyntaxError, i);  // a "," ends the statement
    }
    return Finish();
  }

 private:
  // [db .] table from word i; i moves past it.
  int32_t TableName(int32_t& i) {
    char name[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(i, name)) return w_.Fail(kExpectedTableName, i);
    if (w_.IsChar(i + 1, '.')) {
      CopyTableName(schema_, name);
      i += 2;
      if (!w_.ReadName(i, name)) return w_.Fail(kExpectedTableName, i);
    }
    CopyTableName(table_, name);
    ++i;
    return kOk;
  }

  // The last word of the clause that begins at `first`: the one before a
  // "," outside brackets, or the statement's last.
  int32_t ClauseEnd(int32_t first) const {
    int32_t depth = 0;
    int32_t i = first;
    for (; w_.Has(i); ++i) {
      if (w_.IsChar(i, '(')) ++depth;
      if (w_.IsChar(i, ')') && depth > 0) --depth;
      if (depth == 0 && w_.IsChar(i, ',')) break;
    }
    return i - 1;
  }

  int32_t Clause(int32_t first, int32_t last) {
    if (w_.Is(first, "ADD")) return Add(first + 1, last);
    if (w_.Is(first, "DROP")) return Drop(first + 1, last);
    if (w_.Is(first, "RENAME")) return Rename(first + 1, last);
    if (w_.Is(first, "ALTER")) return AlterClause(first + 1, last);
    if (w_.Is(first, "MODIFY")) return ColumnClause(kAlterModifyColumn, first + 1, last);
    if (w_.Is(first, "CHANGE")) return ColumnClause(kAlterChangeColumn, first + 1, last);
    return NoChange(first, last);
  }

  // ADD [CONSTRAINT [name]] index definition, or ADD [COLUMN] column
  // definition; a bracketed list of columns and foreign keys are not
  // carried out here.
  int32_t Add(int32_t i, int32_t last) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Is(i, "FOREIGN")) return AddForeignKey(i, last, "");
    if (!w_.Is(i, "CONSTRAINT") && !IsKindWord(i) && !w_.Is(i, "CHECK")) return ColumnClause(kAlterAddColumn, i, last);
    // Up to 64 bytes and a NUL: a key may take a name of 64, a CHECK's
    // record keeps a NUL.
    char constraint[kObjectNameField + 1] = {};
    if (w_.Is(i, "CONSTRAINT")) {
      ++i;
      if (i <= last && !IsKindWord(i) && !w_.Is(i, "CHECK") && !w_.Is(i, "FOREIGN")) {
        const IndexNameWord read = ReadIndexNameWord(w_, i, constraint);
        if (read == IndexNameWord::kTooLong) return w_.Fail(kIdentifierTooLong, i);
        if (read == IndexNameWord::kName) ++i;
      }
    }
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Is(i, "CHECK") && constraint[kObjectNameField - 1] != '\0') {
      if (ParseSessionView* session = w_.Parser().session; session != nullptr) session->SetMessageText(constraint);
      return w_.Fail(kIdentifierTooLong, i - 1);
    }
    if (w_.Is(i, "CHECK")) return AddCheck(i, last, constraint);
    if (w_.Is(i, "FOREIGN")) {
      if (constraint[kObjectNameField - 1] != '\0') {
        if (ParseSessionView* session = w_.Parser().session; session != nullptr) session->SetMessageText(constraint);
        return w_.Fail(kIdentifierTooLong, i - 1);
      }
      return AddForeignKey(i, last, constraint);
    }
    if (!IsKindWord(i)) return w_.Fail(kUnderDevelopment, i);
    return AddIndex(i, last, constraint);
  }

  // ADD [COLUMN] c definition, MODIFY [COLUMN] c definition or CHANGE
  // [COLUMN] old c definition, each with an optional FIRST or AFTER name
  // at its end. The definition's text is kept as written (the name
  // first) for the table made anew; the column grammar reads it then.
  int32_t ColumnClause(uint8_t kind, int32_t i, int32_t last) {
    if (w_.Is(i, "COLUMN")) ++i;
    if (i <= last && w_.IsChar(i, '(')) {
      return kind == kAlterAddColumn ? AddColumnList(i, last) : w_.Fail(kAlterSyntaxError, i);
    }
    char name[kColumnNameField + 1] = {};
    if (int32_t rc = ColumnName(i, last, name); rc != kOk) return rc;
    char new_name[kColumnNameField + 1] = {};
    std::memcpy(new_name, name, sizeof name);
    if (kind == kAlterChangeColumn) {
      if (int32_t rc = ColumnName(++i, last, new_name); rc != kOk) return rc;
    }
    int32_t end = last;  // the definition's last word
    char after[kColumnNameField + 1] = {};
    bool placed = false;
    if (w_.Is(last, "FIRST")) {
      placed = true;
      end = last - 1;
    } else if (last - 1 > i && w_.Is(last - 1, "AFTER")) {
      if (int32_t rc = ColumnName(last, last, after); rc != kOk) return rc;
      placed = true;
      end = last - 2;
    }
    if (end <= i) return w_.Fail(kAlterSyntaxError, i + 1);  // a name without a type
    AlterColumnChange change = NewColumnChange(name);
    std::memcpy(change.column_name + kAlterNewColumnName, new_name, kColumnNameField);
    int32_t size = 0;
    if (int32_t rc = AppendSourceText(arena_, w_, i, end + 1, size, change.definition); rc != kOk) return rc;
    if (placed) {
      const int32_t rc = AppendText(arena_, after, static_cast<int32_t>(std::strlen(after)), change.value);
      if (rc != kOk) return rc;
    }
    return AppendColumnChangeRecord(kind, change);
  }

  // ADD [COLUMN] (c definition, d definition ...): one ADD per column, in
  // order at the table's end (a list takes no FIRST or AFTER). Keys in the
  // list are not carried out here.
  int32_t AddColumnList(int32_t open, int32_t last) {
    const int32_t close = w_.MatchingParenthesis(open, last + 1);
    if (close != last) return w_.Fail(kAlterSyntaxError, close < 0 ? open : close + 1);
    int32_t first = open + 1;
    while (first < close) {
      int32_t end = first;
      for (int32_t depth = 0; end < close && (depth > 0 || !w_.IsChar(end, ',')); ++end) {
        if (w_.IsChar(end, '(')) ++depth;
        if (w_.IsChar(end, ')')) --depth;
      }
      if (end == first) return w_.Fail(kAlterSyntaxError, first);
      if (IsKindWord(first) || w_.Is(first, "CONSTRAINT") || w_.Is(first, "CHECK") || w_.Is(first, "FOREIGN")) {
        return w_.Fail(kUnderDevelopment, first);
      }
      if (w_.Is(end - 1, "FIRST") || (end - 2 > first && w_.Is(end - 2, "AFTER"))) {
        return w_.Fail(kAlterSyntaxError, end - 1);
      }
      if (int32_t rc = ColumnClause(kAlterAddColumn, first, end - 1); rc != kOk) return rc;
      first = end + 1;
      if (end < close && first == close) return w_.Fail(kAlterSyntaxError, close);  // a comma before ')'
    }
    return first > open + 1 ? kOk : w_.Fail(kAlterSyntaxError, close);
  }

  // ALTER INDEX | KEY name VISIBLE | INVISIBLE, or ALTER [COLUMN] c SET
  // DEFAULT value | DROP DEFAULT.
  int32_t AlterClause(int32_t i, int32_t last) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Id(i) == ddl_word::kIndex || w_.Id(i) == ddl_word::kKey) return IndexState(i, last);
    if (w_.Is(i, "COLUMN")) ++i;
    char name[kColumnNameField + 1] = {};
    if (int32_t rc = ColumnName(i, last, name); rc != kOk) return rc;
    AlterColumnChange change = NewColumnChange(name);
    if (w_.Is(i + 1, "DROP") && w_.Id(i + 2) == ddl_word::kDefault && i + 2 == last) {
      return AppendColumnChangeRecord(kAlterColumnDefault, change);
    }
    if (!w_.Is(i + 1, "SET") || w_.Id(i + 2) != ddl_word::kDefault || i + 3 > last) {
      return w_.Fail(kAlterSyntaxError, i + 1);
    }
    // One literal, signed number or bracketed expression: MySQL takes no
    // other default here.
    int32_t value_end = i + 3;
    if ((w_.IsChar(value_end, '-') || w_.IsChar(value_end, '+')) && value_end < last) ++value_end;
    if (w_.IsChar(value_end, '(')) value_end = w_.MatchingParenthesis(value_end, last + 1);
    if (value_end != last) return w_.Fail(kCreateSyntaxError, i + 3);
    int32_t size = 0;
    if (int32_t rc = AppendSourceText(arena_, w_, i + 3, last + 1, size, change.value); rc != kOk) return rc;
    return AppendColumnChangeRecord(kAlterColumnDefault, change);
  }

  AlterColumnChange NewColumnChange(const char* column) const {
    AlterColumnChange change{};
    CopyTableName(change.table_name, table_);
    std::memcpy(change.column_name, column, strnlen(column, kColumnNameField));
    return change;
  }

  int32_t AppendColumnChangeRecord(uint8_t kind, const AlterColumnChange& change) {
    return AppendDetailAction(kind, change);
  }

  bool IsKindWord(int32_t i) const {
    switch (w_.Id(i)) {
      case ddl_word::kIndex:
      case ddl_word::kKey:
      case ddl_word::kUnique:
      case ddl_word::kFulltext:
      case ddl_word::kSuffix:
      case ddl_word::kSuffix2:
      case ddl_word::kFulltext2: return true;
      default: return w_.Is(i, "PRIMARY");
    }
  }

  int32_t AddIndex(int32_t i, int32_t last, const char* constraint) {
    IndexDefinition index = NewIndex();
    bool named = constraint[0] != '\0';
    if (named) std::memcpy(index.index_name, constraint, sizeof index.index_name);
    if (w_.Is(i, "PRIMARY")) {
      if (!w_.Is(++i, "KEY") || i >= last) return w_.Fail(kAlterSyntaxError, i);
      index.uniqueness = kKeyPrimary;
      CopyName(index.index_name, kPrimaryKeyName);
      named = true;
    } else if (int32_t rc = KindWord(i, last, index); rc != kOk) {
      return rc;
    }
    ++i;
    if (i + 2 <= last && w_.Is(i, "IF") && w_.Is(i + 1, "NOT") && w_.Is(i + 2, "EXISTS")) {
      index.keep_existing = 1;
      i += 3;
    }
    bool written_name = false;
    if (!w_.IsChar(i, '(') && !w_.Is(i, "USING") && i <= last) {
      if (named) return w_.Fail(kExpectedIndexName, i);
      const int32_t rc = ReadIndexName(w_, i, index.index_name, kExpectedIndexName, kIdentifierTooLong);
      if (rc != kOk) return rc;
      written_name = true;
      ++i;
    }
    if (int32_t rc = MethodBeforeKeyParts(i, last, written_name, index); rc != kOk) return rc;
    if (i > last || !w_.IsChar(i, '(')) return w_.Fail(kAlterSyntaxError, i);
    if (int32_t rc = ReadIndexKeyParts(w_, ++i, index); rc != kOk) return rc;
    uint32_t detail = 0;
    if (int32_t rc = AppendRecord<IndexDefinition>(arena_, detail); rc != kOk) return rc;
    WriteRecord(arena_, detail, index);
    int32_t next = i;
    if (int32_t rc = ParseIndexOptions(p_, words_, detail, i, next); rc != kOk) return rc;
    if (next != last + 1) return w_.Fail(kAlterSyntaxError, next);
    return AppendAction(kAlterAddIndex, detail);
  }

  // [USING | TYPE] BTREE | HASH between a key's name and its columns, as
  // in `ADD INDEX k USING HASH (c)`; a text key takes none.
  int32_t MethodBeforeKeyParts(int32_t& i, int32_t last, bool written_name, IndexDefinition& index) {
    if (i > last || !OpensKeyMethod(w_, i, written_name)) return kOk;
    if (index.method == kIndexMethodText || index.method == kIndexMethodText2) return w_.Fail(kAlterSyntaxError, i);
    if (i + 1 > last) return w_.Fail(kAlterSyntaxError, i + 1);
    const uint8_t method = IndexMethodAt(w_, i + 1, false);
    if (method == kIndexMethodNone) return w_.Fail(kUpdateKeywordMissing, i + 1);
    index.method = method;
    i += 2;
    return kOk;
  }

  // UNIQUE, FULLTEXT, SUFFIX, SUFFIX2 or FULLTEXT2 with an optional INDEX
  // or KEY, or INDEX or KEY alone; i moves to the last of them.
  int32_t KindWord(int32_t& i, int32_t last, IndexDefinition& index) {
    switch (w_.Id(i)) {
      case ddl_word::kIndex:
      case ddl_word::kKey: return kOk;
      case ddl_word::kUnique: index.uniqueness = kKeyUnique; break;
      case ddl_word::kFulltext:
      case ddl_word::kSuffix: index.method = kIndexMethodText; break;
      default: index.method = kIndexMethodText2; break;
    }
    if (i >= last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Id(i + 1) == ddl_word::kIndex || w_.Id(i + 1) == ddl_word::kKey) ++i;
    return kOk;
  }

  // DROP INDEX | KEY name, DROP PRIMARY KEY, DROP [COLUMN] name; DROP of
  // a foreign key or a CHECK is not carried out here.
  int32_t Drop(int32_t i, int32_t last) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Is(i, "PRIMARY")) {
      if (!w_.Is(i + 1, "KEY") || i + 1 != last) return w_.Fail(kAlterSyntaxError, i + 1);
      uint32_t detail = 0;
      if (int32_t rc = AppendColumnChange(nullptr, detail); rc != kOk) return rc;
      return AppendAction(kAlterDropPrimaryKey, detail);
    }
    if (w_.Is(i, "FOREIGN")) return DropForeignKey(i, last);
    if (w_.Is(i, "CHECK") || w_.Is(i, "CONSTRAINT")) return DropCheck(i, last);
    if (w_.IsChar(i, '(')) {
      // DROP (c): the bracketed form of one column.
      if (last != i + 2 || !w_.IsChar(last, ')')) return w_.Fail(kAlterSyntaxError, i + 1);
      return DropColumn(i + 1, i + 1);
    }
    if (w_.Id(i) != ddl_word::kIndex && w_.Id(i) != ddl_word::kKey) return DropColumn(i, last);
    IndexDefinition index = NewIndex();
    if (int32_t rc = IndexName(i + 1, last, index.index_name, kDropIndexNotFound); rc != kOk) return rc;
    if (i + 1 != last) return w_.Fail(kAlterSyntaxError, i + 2);
    return AppendIndexAction(kAlterDropIndex, index);
  }

  // ADD [CONSTRAINT [name]] CHECK (condition) [ENFORCED], from CHECK: the
  // condition's text as written; the name empty for one the table names.
  int32_t AddCheck(int32_t i, int32_t last, const char* name) {
    const int32_t open = i + 1;
    if (open > last || !w_.IsChar(open, '(')) return w_.Fail(kAlterSyntaxError, open);
    int32_t close = open;
    for (int32_t depth = 0; close <= last; ++close) {
      if (w_.IsChar(close, '(')) ++depth;
      if (w_.IsChar(close, ')') && --depth == 0) break;
    }
    if (close > last || close == open + 1) return w_.Fail(kAlterSyntaxError, close);
    const int32_t end = close < last && w_.Is(close + 1, "ENFORCED") ? close + 1 : close;
    if (end != last) return w_.Fail(kAlterSyntaxError, end + 1);
    uint32_t detail = 0;
    if (int32_t rc = AppendColumnChange(name, detail); rc != kOk) return rc;
    AlterColumnChange change = ReadRecord<AlterColumnChange>(arena_, detail);
    int32_t size = 0;
    if (int32_t rc = AppendSourceText(arena_, w_, open + 1, close, size, change.definition); rc != kOk) return rc;
    WriteRecord(arena_, detail, change);
    return AppendAction(kAlterAddCheck, detail);
  }

  // ADD [CONSTRAINT name] FOREIGN KEY ... from FOREIGN to `last`: read
  // whole, so a malformed key is refused as such; carrying a key out
  // needs the table copy to carry keys, which it does not yet.
  int32_t AddForeignKey(int32_t i, int32_t last, const char* constraint) {
    if (!w_.Is(i + 1, "KEY") || i + 1 > last) return w_.Fail(kForeignKeySyntaxError, i + 1);
    ForeignKeyClauseCall call;
    call.constraint_name = constraint;
    call.index_from_constraint = true;
    uint32_t record = 0;
    int32_t next = i;
    if (int32_t rc = ParseForeignKeyClause(w_, arena_, call, i + 2, last + 1, record, next); rc != kOk) return rc;
    if (next != last + 1) return w_.Fail(kForeignKeySyntaxError, next);
    return w_.Fail(kForeignKeyNotSupported, i);
  }

  // DROP FOREIGN KEY name, from FOREIGN.
  int32_t DropForeignKey(int32_t i, int32_t last) {
    char name[ServerSqlParser::kNameBufferSize] = {};
    if (!w_.Is(i + 1, "KEY") || i + 2 != last || !w_.ReadName(i + 2, name)) return w_.Fail(kAlterSyntaxError, i + 1);
    return w_.Fail(kForeignKeyNotSupported, i);
  }

  // DROP CHECK name or DROP CONSTRAINT name, from CHECK or CONSTRAINT.
  int32_t DropCheck(int32_t i, int32_t last) {
    char name[ServerSqlParser::kNameBufferSize] = {};
    if (i + 1 != last || !w_.ReadName(i + 1, name)) return w_.Fail(kAlterSyntaxError, i + 1);
    uint32_t detail = 0;
    if (int32_t rc = AppendColumnChange(name, detail); rc != kOk) return rc;
    return AppendAction(kAlterDropCheck, detail);
  }

  // DROP [COLUMN] name from word i, the clause's last.
  int32_t DropColumn(int32_t i, int32_t last) {
    if (w_.Is(i, "COLUMN")) ++i;
    char name[kColumnNameField + 1] = {};
    if (int32_t rc = ColumnName(i, last, name); rc != kOk) return rc;
    if (i != last) return w_.Fail(kAlterSyntaxError, i + 1);
    uint32_t detail = 0;
    if (int32_t rc = AppendColumnChange(name, detail); rc != kOk) return rc;
    return AppendAction(kAlterDropColumn, detail);
  }

  // Word i as a column name: at most 32 bytes, what a column's record
  // holds; past 64 (MySQL's bound) 1059 "Identifier name '…' is too long",
  // past 32 1059 naming the column and the bound.
  int32_t ColumnName(int32_t i, int32_t last, char (&out)[kColumnNameField + 1]) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    char name[kObjectNameField + 1];
    const IndexNameWord read = ReadIndexNameWord(w_, i, name);
    if (read == IndexNameWord::kTooLong) return w_.Fail(kIdentifierTooLong, i);
    if (read == IndexNameWord::kNoName) return w_.Fail(kAlterSyntaxError, i);
    if (std::strlen(name) > static_cast<size_t>(kColumnNameField)) {
      if (ParseSessionView* session = w_.Parser().session; session != nullptr) session->SetMessageText(name);
      return w_.Fail(kFieldNameTooLong, i);
    }
    std::memcpy(out, name, std::strlen(name) + 1);
    return kOk;
  }

  // RENAME COLUMN old [TO | AS] new, from the word after COLUMN.
  int32_t RenameColumn(int32_t i, int32_t last) {
    RenameColumnRecord rename{};
    rename.object_kind = 1;
    char name[kColumnNameField + 1] = {};
    if (int32_t rc = ColumnName(i, last, name); rc != kOk) return rc;
    std::memcpy(rename.column_name, name, sizeof rename.column_name);
    if (w_.Is(i + 1, "TO") || w_.Is(i + 1, "AS")) ++i;
    if (int32_t rc = ColumnName(++i, last, name); rc != kOk) return rc;
    std::memcpy(rename.new_name, name, sizeof rename.new_name);
    if (i != last) return w_.Fail(kAlterSyntaxError, i + 1);
    return AppendDetailAction(kAlterRenameColumn, rename);
  }

  // RENAME INDEX | KEY old [TO | AS] new, RENAME COLUMN, RENAME [TO | AS]
  // new.
  int32_t Rename(int32_t i, int32_t last) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    if (w_.Is(i, "COLUMN")) return RenameColumn(i + 1, last);
    if (w_.Id(i) != ddl_word::kIndex && w_.Id(i) != ddl_word::kKey) return RenameTable(i, last);
    IndexDefinition index = NewIndex();
    if (int32_t rc = IndexName(++i, last, index.index_name, kRenameIndexNotFound); rc != kOk) return rc;
    if (w_.Is(i + 1, "TO") || w_.Is(i + 1, "AS")) ++i;
    if (int32_t rc = IndexName(++i, last, index.new_name, kIdentifierTooLong); rc != kOk) return rc;
    if (i != last) return w_.Fail(kAlterSyntaxError, i + 1);
    return AppendIndexAction(kAlterRenameIndex, index);
  }

  // RENAME [TO | AS] [db .] new: the table's own name, carried out as
  // RENAME TABLE does.
  int32_t RenameTable(int32_t i, int32_t last) {
    if (w_.Is(i, "TO") || w_.Is(i, "AS")) ++i;
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    AlterAction rename{};
    if (!ReadQualifiedName(w_, i, rename.new_schema_name, rename.new_table_name)) {
      return w_.Fail(kExpectedTableName, i);
    }
    if (i != last + 1) return w_.Fail(kAlterSyntaxError, i);
    if (int32_t rc = AppendAction(kAlterRenameTable, 0); rc != kOk) return rc;
    AlterAction action = ReadRecord<AlterAction>(arena_, chain_.last);
    std::memcpy(action.new_schema_name, rename.new_schema_name, sizeof action.new_schema_name);
    std::memcpy(action.new_table_name, rename.new_table_name, sizeof action.new_table_name);
    WriteRecord(arena_, chain_.last, action);
    ++chain_.renames;
    return kOk;
  }

  // ALTER INDEX | KEY name VISIBLE | INVISIBLE, from INDEX or KEY.
  int32_t IndexState(int32_t i, int32_t last) {
    IndexDefinition index = NewIndex();
    if (int32_t rc = IndexName(++i, last, index.index_name, kRenameIndexNotFound); rc != kOk) return rc;
    ++i;
    if (i != last) return w_.Fail(kAlterSyntaxError, i > last ? i : i + 1);
    if (w_.Is(i, "INVISIBLE")) {
      index.state = kIndexInvisible;
    } else if (!w_.Is(i, "VISIBLE")) {
      return w_.Fail(kAlterSyntaxError, i);
    }
    return AppendIndexAction(kAlterIndexState, index);
  }

  // ENABLE KEYS, DISABLE KEYS, FORCE, ALGORITHM, LOCK and INITRANS n:
  // accepted, they change nothing; so are table options. The clauses of
  // MySQL's grammar that would change the table in ways not built here are
  // refused as such; any other word is a syntax error (as the second
  // column of `ADD c INT, d INT` is).
  int32_t NoChange(int32_t first, int32_t last) {
    if (IsTableOption(first)) return TableOptions(first, last);
    if (w_.Is(first, "INITRANS")) return Initrans(first, last);
    if (w_.Is(first, "CONVERT")) return ConvertCharset(first + 1, last);
    if (IsUnbuiltClause(first)) return w_.Fail(kUnderDevelopment, first);
    int32_t end = first + 1;
    if (w_.Is(first, "ENABLE") || w_.Is(first, "DISABLE")) {
      if (!w_.Is(first + 1, "KEYS")) return w_.Fail(kAlterSyntaxError, first + 1);
      end = first + 2;
    } else if (w_.Id(first) == ddl_word::kAlgorithm || w_.Id(first) == ddl_word::kLock) {
      end = first;
      if (int32_t rc = SkipAlgorithmAndLock(w_, end, kAlterSyntaxError); rc != kOk) return rc;
    } else if (!w_.Is(first, "FORCE")) {
      return w_.Fail(kAlterSyntaxError, first);
    }
    if (end != last + 1) return w_.Fail(kAlterSyntaxError, end);
    return AppendWordAction(kAlterNoChange, w_.Word(first), 0);
  }

  // INITRANS n, n from 0 to 255: a reservation this server has no use for.
  int32_t Initrans(int32_t first, int32_t last) {
    const int32_t value = first + 1;
    if (!w_.IsInteger(value) || w_.Integer(value) > 255 || value > last) return w_.Fail(kExpectedNumber, value);
    if (value != last) return w_.Fail(kAlterSyntaxError, value + 1);
    return AppendWordAction(kAlterNoChange, "INITRANS", 0);
  }

  // Clauses of MySQL's ALTER TABLE that would change the table (its
  // partitions, its character set, its files, its row order) and are not
  // carried out: answering OK would report a change that was not made.
  bool IsUnbuiltClause(int32_t i) const {
    static constexpr std::string_view kWords[] = {
        "PARTITION", "TRUNCATE",  "CHECK",      "REBUILD",  "ANALYZE",    "OPTIMIZE", "REPAIR",   "COALESCE",
        "REORGANIZE", "EXCHANGE", "REMOVE",     "UPGRADE",  "IMPORT",     "DISCARD",  "DEFAULT",    "ORDER",    "TABLESPACE", "UNION",    "DATA",     "INDEX",
        "WITH",      "WITHOUT"};
    for (std::string_view word : kWords) {
      if (w_.Is(i, word)) return true;
    }
    return false;
  }

  bool IsTableOption(int32_t i) const { return IsExecutedOption(i) || IsIgnoredOption(i) || StartsCharsetOption(i); }

  // [DEFAULT] CHARACTER SET, [DEFAULT] CHARSET or [DEFAULT] COLLATE.
  bool StartsCharsetOption(int32_t i) const {
    if (w_.Id(i) == ddl_word::kDefault) ++i;
    return w_.Is(i, "CHARSET") || w_.Is(i, "COLLATE") || (w_.Is(i, "CHARACTER") && w_.Is(i + 1, "SET"));
  }

  // The word after CHARACTER SET or CHARSET at i, [=] before it: i moves
  // to it.
  bool SkipCharsetWords(int32_t& i, int32_t last) const {
    if (w_.Is(i, "CHARSET")) {
      ++i;
    } else if (w_.Is(i, "CHARACTER") && w_.Is(i + 1, "SET")) {
      i += 2;
    } else {
      return false;
    }
    if (w_.IsChar(i, '=')) ++i;
    return i <= last && w_.IsNameWord(i);
  }

  // The character set named at word i: its default collation's number;
  // binary (whose columns are byte strings, not texts) is not converted
  // to or from here.
  int32_t CharsetAt(int32_t i, uint8_t& collation) {
    if (int32_t rc = LookUpCharsetWord(p_, words_, i, collation); rc != kOk) return rc;
    return CollationName(collation) != nullptr ? kOk : w_.Fail(kUnderDevelopment, i);
  }

  // COLLATE [=] name at i (i moves to the name): the collation, which must
  // belong to `charset` when one is named.
  int32_t CollationAt(int32_t& i, int32_t last, uint8_t charset, uint8_t& collation) {
    ++i;
    if (w_.IsChar(i, '=')) ++i;
    if (i > last || !w_.IsNameWord(i)) return w_.Fail(kAlterSyntaxError, i);
    if (int32_t rc = LookUpCollationWord(p_, words_, i, collation); rc != kOk) return rc;
    if (CollationName(collation) == nullptr) return w_.Fail(kUnderDevelopment, i);
    if (charset != 0 && CharsetOfCollationId(collation) != charset) return RefuseMismatch(i, collation, charset);
    return kOk;
  }

  int32_t RefuseMismatch(int32_t at, uint8_t collation, uint8_t charset) {
    return RefuseCollationOfOtherSet(p_, at, collation, charset);
  }

  // [DEFAULT] {CHARACTER SET | CHARSET} [=] x [[DEFAULT] COLLATE [=] y] or
  // [DEFAULT] COLLATE [=] y from word i, which moves past it: the table's
  // default collation, for the columns it gets from now on (the ones it
  // has keep theirs). A statement naming a character set and a collation
  // of another is refused, whichever comes first.
  int32_t CharsetOption(int32_t& i, int32_t last) {
    if (w_.Id(i) == ddl_word::kDefault) ++i;
    uint8_t collation = 0;
    if (w_.Is(i, "COLLATE")) {
      if (int32_t rc = CollationAt(i, last, default_charset_, collation); rc != kOk) return rc;
      if (default_collation_ == 0) default_collation_ = collation;
    } else {
      if (!SkipCharsetWords(i, last)) return w_.Fail(kAlterSyntaxError, i);
      if (int32_t rc = CharsetAt(i, collation); rc != kOk) return rc;
      if (default_collation_ != 0 && CharsetOfCollationId(default_collation_) != collation) {
        return RefuseMismatch(i, default_collation_, collation);
      }
      default_charset_ = collation;
    }
    ++i;
    return AppendCollationAction("CHARSET", collation);
  }

  // CONVERT TO {CHARACTER SET | CHARSET} x [COLLATE y], from TO: every
  // text column takes x (in collation y or x's default), and so does the
  // table's default.
  int32_t ConvertCharset(int32_t i, int32_t last) {
    if (!w_.Is(i, "TO")) return w_.Fail(kAlterSyntaxError, i);
    ++i;
    if (!SkipCharsetWords(i, last)) return w_.Fail(kAlterSyntaxError, i);
    uint8_t charset = 0;
    if (int32_t rc = CharsetAt(i, charset); rc != kOk) return rc;
    uint8_t collation = charset;
    if (i < last) {
      ++i;
      if (!w_.Is(i, "COLLATE")) return w_.Fail(kAlterSyntaxError, i);
      if (int32_t rc = CollationAt(i, last, charset, collation); rc != kOk) return rc;
    }
    if (i != last) return w_.Fail(kAlterSyntaxError, i + 1);
    return AppendCollationAction("CONVERT", collation);
  }

  // A table option action whose value is the collation's name.
  int32_t AppendCollationAction(std::string_view word, uint8_t collation) {
    const char* name = CollationName(collation);
    uint32_t value = 0;
    if (int32_t rc = AppendText(arena_, name, static_cast<int32_t>(std::strlen(name)), value); rc != kOk) return rc;
    return AppendWordAction(kAlterTableOption, word, value);
  }
  bool IsExecutedOption(int32_t i) const { return w_.Is(i, "COMMENT") || w_.Is(i, "AUTO_INCREMENT"); }
  // Table options of MySQL's grammar that say how a storage engine keeps
  // the rows: this server has one way, so they change nothing.
  bool IsIgnoredOption(int32_t i) const {
    static constexpr std::string_view kWords[] = {
        "ENGINE",         "ROW_FORMAT",       "KEY_BLOCK_SIZE",    "AVG_ROW_LENGTH",     "CHECKSUM",
        "MAX_ROWS",       "MIN_ROWS",         "PACK_KEYS",         "DELAY_KEY_WRITE",    "INSERT_METHOD",
        "STATS_AUTO_RECALC", "STATS_PERSISTENT", "STATS_SAMPLE_PAGES", "COMPRESSION",     "CONNECTION",
        "PASSWORD",       "ENCRYPTION"};
    for (std::string_view word : kWords) {
      if (w_.Is(i, word)) return true;
    }
    return false;
  }

  // Table options, one after another without commas as MySQL takes them:
  // ENGINE [=] name and the other storage options change nothing (every
  // table is of this server's one kind); each leaves an action without a
  // word, then one with the option's word, as the statement's records
  // always have. COMMENT [=] 'text' and AUTO_INCREMENT [=] n keep their
  // value's text for the table made anew.
  int32_t TableOptions(int32_t i, int32_t last) {
    while (i <= last) {
      if (!IsTableOption(i)) return w_.Fail(kAlterSyntaxError, i);
      if (StartsCharsetOption(i)) {
        if (int32_t rc = CharsetOption(i, last); rc != kOk) return rc;
        continue;
      }
      const int32_t word = i++;
      if (w_.IsChar(i, '=')) ++i;
      if (i > last) return w_.Fail(kAlterSyntaxError, i);
      if (!IsExecutedOption(word)) {
        if (!w_.IsNameWord(i)) return w_.Fail(kAlterSyntaxError, i);
        if (int32_t rc = AppendWordAction(kAlterNoChange, "", 0); rc != kOk) return rc;
        if (int32_t rc = AppendWordAction(kAlterNoChange, UpperWord(word), 0); rc != kOk) return rc;
        ++i;
        continue;
      }
      const bool comment = w_.Is(word, "COMMENT");
      if (comment ? !w_.IsStringLiteral(i) : !w_.IsInteger(i) || w_.Integer(i) < 0) {
        return w_.Fail(kAlterSyntaxError, i);
      }
      uint32_t value = 0;
      int32_t size = 0;
      if (int32_t rc = AppendSourceText(arena_, w_, i, i + 1, size, value); rc != kOk) return rc;
      if (int32_t rc = AppendWordAction(kAlterTableOption, comment ? "COMMENT" : "AUTO_INCREMENT", value); rc != kOk) {
        return rc;
      }
      ++i;
    }
    return kOk;
  }

  // Word i in capitals (an option word: at most a name's length).
  std::string_view UpperWord(int32_t i) {
    const std::string_view word = w_.Word(i);
    const size_t size = std::min(word.size(), sizeof upper_ - 1);
    for (size_t c = 0; c < size; ++c) {
      upper_[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[c])));
    }
    return std::string_view(upper_, size);
  }

  // An action whose AlterColumnChange holds `word` (at most a name's
  // length) and `value`.
  int32_t AppendWordAction(uint8_t kind, std::string_view text, uint32_t value) {
    char word[ServerSqlParser::kNameBufferSize] = {};
    std::memcpy(word, text.data(), std::min(text.size(), sizeof word - 1));
    uint32_t detail = 0;
    if (int32_t rc = AppendColumnChange(word, detail, value); rc != kOk) return rc;
    return AppendAction(kind, detail);
  }

  // Word i, the clause's, as an index name into `out`.
  // A name past 64 bytes is `too_long`: a name given, or one no key has.
  int32_t IndexName(int32_t i, int32_t last, char (&out)[kObjectNameField], int32_t too_long) {
    if (i > last) return w_.Fail(kAlterSyntaxError, i);
    return ReadIndexName(w_, i, out, kExpectedIndexName, too_long);
  }

  IndexDefinition NewIndex() const {
    IndexDefinition index{};
    index.object_kind = kObjectPart;
    CopyTableName(index.database_name, schema_);
    CopyTableName(index.table_name, table_);
    return index;
  }

  int32_t AppendIndexAction(uint8_t kind, const IndexDefinition& index) { return AppendDetailAction(kind, index); }

  // An action of `kind` whose detail is a copy of `record`.
  template <typename R>
  int32_t AppendDetailAction(uint8_t kind, const R& record) {
    uint32_t detail = 0;
    if (int32_t rc = AppendRecord<R>(arena_, detail); rc != kOk) return rc;
    WriteRecord(arena_, detail, record);
    return AppendAction(kind, detail);
  }

  int32_t AppendColumnChange(const char* word, uint32_t& detail, uint32_t value = 0) {
    if (int32_t rc = AppendRecord<AlterColumnChange>(arena_, detail); rc != kOk) return rc;
    AlterColumnChange change{};
    CopyTableName(change.table_name, table_);
    if (word != nullptr) CopyName(change.column_name, word);
    change.value = value;
    WriteRecord(arena_, detail, change);
    return kOk;
  }

  // A new action at the chain's end: the head names the first, each the
  // next.
  int32_t AppendAction(uint8_t kind, uint32_t detail) {
    uint32_t at = 0;
    if (int32_t rc = AppendRecord<AlterAction>(arena_, at); rc != kOk) return rc;
    AlterAction action{};
    action.kind = kind;
    action.detail = detail;
    std::memcpy(action.schema_name, schema_, sizeof schema_);
    std::memcpy(action.table_name, table_, sizeof table_);
    WriteRecord(arena_, at, action);
    if (chain_.last == 0) {
      chain_.first = at;
    } else {
      AlterAction previous = ReadRecord<AlterAction>(arena_, chain_.last);
      previous.next = at;
      WriteRecord(arena_, chain_.last, previous);
    }
    chain_.last = at;
    chain_.last_kind = kind;
    ++chain_.actions;
    if (IsAlterIndexAction(kind)) ++chain_.runnable;
    if (kind == kAlterAddIndex && BuiltOnlyInPlace(ReadRecord<IndexDefinition>(arena_, detail))) ++chain_.in_place_keys;
    if (IsAlterColumnAction(kind) || kind == kAlterTableOption || IsAlterCheckAction(kind) || kind == kAlterRenameTable) {
      ++chain_.columns;
    }
    if (kind == kAlterNoChange) ++chain_.no_changes;
    return kOk;
  }

  // A text key or one placed in files of its own is built by the key
  // clauses alone, in place, not by the table made anew.
  static bool BuiltOnlyInPlace(const IndexDefinition& index) {
    return index.file_name[0] != '\0' || index.block_size != 0 || index.separators != 0 ||
           index.method == kIndexMethodText || index.method == kIndexMethodText2;
  }

  // The head's action: a lone DROP INDEX takes the DROP INDEX form; 23
  // when the chain has one key clause (clauses that change nothing may
  // stand beside it), or more beside a key only they build; 22 when it has
  // a column clause or a table option, key clauses beside them or not, or
  // two key clauses or more: the table is made anew, so the statement has
  // one outcome; a chain of clauses that change nothing leaves nothing to
  // run.
  int32_t Finish() {
    DdlObjectRecord head = ReadRecord<DdlObjectRecord>(arena_, head_);
    head.detail = chain_.first;
    if (chain_.renames > 1) return kUnderDevelopment;
    if (chain_.renames == 1 && chain_.actions == 1) {
      // The rename alone is RENAME TABLE's statement; beside other clauses
      // the table made anew takes the new name.
      head.alter_sub_kind = kAlterRenameTable;
    } else if (chain_.no_changes == chain_.actions) {
      SetStatementClass(p_, StatementClass::kNothing);
    } else if (chain_.actions == 1 && chain_.last_kind == kAlterDropIndex) {
      head.alter_kind = kDdlGroupObject;
      head.alter_sub_kind = kDdlActionDropIndex;
      head.detail = ReadRecord<AlterAction>(arena_, chain_.last).detail;
    } else if (chain_.runnable + chain_.no_changes == chain_.actions) {
      head.alter_sub_kind = chain_.runnable > 1 && chain_.in_place_keys == 0 ? kDdlActionAlterColumns : kDdlActionAddIndex;
    } else if (chain_.columns + chain_.runnable + chain_.no_changes == chain_.actions) {
      head.alter_sub_kind = kDdlActionAlterColumns;
    }
    WriteRecord(arena_, head_, head);
    return kOk;
  }

  ServerSqlParser& p_;
  TokenList& words_;
  const DdlWords w_;
  CBaseBson& arena_;
  const uint32_t head_;
  char schema_[kObjectNameField] = {};
  char table_[kObjectNameField] = {};
  ChainSummary chain_;
  char upper_[ServerSqlParser::kNameBufferSize] = {};
  // The table default's character set and collation the statement names
  // (0: none yet), which must agree.
  uint8_t default_charset_ = 0;
  uint8_t default_collation_ = 0;
};

}  // namespace

int32_t ParseAlterTable(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  return AlterTableParser(parser, words, ddlObject).Run();
}

}  // namespace trelun
