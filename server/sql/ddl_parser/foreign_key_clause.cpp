/*
 * Turns the tokens of a foreign key, or of a REFERENCES part alone, into records in the arena.
 * Both entry points build a short-lived reader over the same kind of call; Read takes the key's
 * own columns and then continues into Reference, which is the whole work of the second entry
 * point. Column lists are collected first, because a record is allocated in one piece with its
 * columns behind it. The fixed part of each record is written last, once everything it refers to
 * is known. A failure returns at once, and records already allocated are not taken back here.
 */
#include "server/sql/ddl_parser/foreign_key_clause.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/foreign_key_records.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/create_table.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// ColumnName takes its target as an array of exactly this size, so the name fields of
// ForeignKeyColumn and ReferencedColumn must stay equally long for both uses to compile.
constexpr size_t kColumnField = sizeof(ForeignKeyColumn::name);

// Keeps references to the tokens, the arena and the call, so all three must outlive the reader.
// The end is cut to the token count, which lets a caller pass a larger one.
class ForeignKeyClauseReader {
 public:
  ForeignKeyClauseReader(const DdlTokens& t, CBaseBson& arena, const ForeignKeyClauseCall& call, int32_t end)
      : t_(t), arena_(arena), call_(call), end_(end < t.Count() ? end : t.Count()) {}

  int32_t Read(int32_t i, uint32_t& record, int32_t& next) {
    char index_name[ServerSqlParser::kNameBufferSize] = {};
    // Any word before the parenthesis is taken as the index name. Running out of words after it is
    // a syntax error, while another word in place of the parenthesis is reported as missing
    // parentheses.
    if (i < end_ && !t_.IsChar(i, '(')) {
      if (!Name(i, index_name)) return Fail(kForeignKeySyntaxError, i);
      ++i;
      if (i >= end_) return Fail(kForeignKeySyntaxError, i);
    }
    if (i >= end_ || !t_.IsChar(i, '(')) return Fail(kCreateParenthesesMissing, i);
    std::vector<int32_t> columns;
    int32_t close = 0;
    if (int32_t rc = ColumnList(i, columns, close); rc != kOk) return rc;
    const auto n = static_cast<uint32_t>(columns.size());
    uint8_t* place = nullptr;
    if (AllocRecord(arena_, static_cast<uint32_t>(sizeof(ForeignKeyRecord) + n * sizeof(ForeignKeyColumn)), place,
                    record) != kOk) {
      return kOutOfMemory;
    }
    ForeignKeyRecord key{};
    key.column_count = static_cast<uint8_t>(n);
    std::memcpy(key.constraint_name, call_.constraint_name, strnlen(call_.constraint_name, sizeof key.constraint_name));
    // A written index name wins. Without one the constraint's name is used only if the call asks
    // for it; otherwise the index name stays empty.
    const char* index = index_name[0] != '\0' || !call_.index_from_constraint ? index_name : call_.constraint_name;
    std::memcpy(key.index_name, index, strnlen(index, sizeof key.index_name));
    for (uint32_t k = 0; k < n; ++k) {
      ForeignKeyColumn column{};
      if (int32_t rc = OwnColumn(columns[k], column); rc != kOk) return rc;
      WriteRecord(arena_, ForeignKeyColumnAt(record, k), column);
    }
    i = close + 1;
    if (!t_.Is(i, "REFERENCES") || i >= end_) return Fail(kForeignKeySyntaxError, i);
    if (int32_t rc = Reference(i + 1, key.referenced_table, next); rc != kOk) return rc;
    // The key is written only now because referenced_table is not known until Reference has
    // returned.
    WriteRecord(arena_, record, key);
    return kOk;
  }

 private:
  int32_t Fail(int32_t code, int32_t at) const {
    t_.Parser().MarkErrorWord(t_.List(), at);
    return code;
  }

  bool Name(int32_t i, char (&out)[ServerSqlParser::kNameBufferSize]) const {
    if (i >= end_ || !t_.IsNameWord(i)) return false;
    const std::string_view word = t_.Word(i);
    // Later code measures names with strlen, so a NUL inside the word would silently shorten the
    // name.
    if (word.find('\0') != std::string_view::npos) return false;
    return t_.Parser().GetNameToken(word.data(), static_cast<int32_t>(word.size()), out) != 0 && out[0] != '\0';
  }

  // "(" a [, b ...] ")" from `open`: one name word between separators.
  int32_t ColumnList(int32_t open, std::vector<int32_t>& columns, int32_t& close) const {
    // Here i stands on a name and i + 1 on its separator. With the opening parenthesis at 5, the
    // list (a, b) gives columns 6 and 8 and close 9. An empty list or a trailing comma puts a
    // separator where a name belongs and is refused.
    for (int32_t i = open + 1;; i += 2) {
      if (i >= end_) return Fail(kForeignKeySyntaxError, end_);
      if (t_.IsChar(i, '(')) return Fail(kForeignKeySyntaxError, i);
      if (t_.IsChar(i, ',') || t_.IsChar(i, ')') || i + 1 >= end_) return Fail(kForeignKeySyntaxError, i);
      if (!t_.IsChar(i + 1, ',') && !t_.IsChar(i + 1, ')')) {
        // Chooses the word to mark: a parenthesis directly after a name, as in a(10), is marked
        // itself, otherwise the next separator is. In (a b c, d) that is the comma after c.
        return Fail(kForeignKeySyntaxError, t_.IsChar(i + 1, '(') ? i + 1 : NextSeparator(i + 1));
      }
      columns.push_back(i);
      // The limit is tested after the push, so the word marked is the first column beyond it. It
      // holds for the key's own columns and for the referenced ones.
      if (columns.size() > static_cast<size_t>(kMaxKeyColumns)) return Fail(kForeignKeySyntaxError, i);
      if (t_.IsChar(i + 1, ')')) {
        close = i + 1;
        return kOk;
      }
    }
  }

  int32_t NextSeparator(int32_t i) const {
    while (i < end_ && !t_.IsChar(i, ',') && !t_.IsChar(i, ')')) ++i;
    return i;
  }

  // Gives the name twice: `whole` ends in a NUL, while `out` receives just the bytes, so the
  // caller must pass a zeroed field.
  int32_t ColumnName(int32_t i, char (&out)[kColumnField], char (&whole)[ServerSqlParser::kNameBufferSize]) const {
    if (!Name(i, whole)) return Fail(kForeignKeySyntaxError, i);
    // A name longer than a column's field names no column of any table.
    const size_t length = std::strlen(whole);
    // A name of exactly kColumnField bytes still fits and leaves no NUL in the field, so a reader
    // has to bound it by the field's size. A call that left unknown_column at 0 gets
    // kCreateColumnNotFound.
    if (length > kColumnField) return Fail(call_.unknown_column != 0 ? call_.unknown_column : kCreateColumnNotFound, i);
    std::memcpy(out, whole, length);
    return kOk;
  }

  int32_t OwnColumn(int32_t i, ForeignKeyColumn& column) const {
    char whole[ServerSqlParser::kNameBufferSize] = {};
    if (int32_t rc = ColumnName(i, column.name, whole); rc != kOk) return rc;
    if (call_.columns == nullptr) return kOk;
    uint8_t number = 0;
    uint32_t definition = 0;
    // The lookup uses `whole` and not column.name, since a name that fills the field has no NUL
    // there.
    if (!call_.columns->Find(whole, number, definition)) return Fail(call_.unknown_column, i);
    column.number = number;
    column.definition = definition;
    return kOk;
  }

  // [db .] table [( columns )] then the actions, from the word after
  // REFERENCES.
 public:
  int32_t Reference(int32_t i, uint32_t& handle, int32_t& next) {
    ReferencedTableRecord table{};
    char first[ServerSqlParser::kNameBufferSize] = {};
    if (!Name(i, first)) return Fail(kForeignKeySyntaxError, i);
    // The dot decides whether the first name is a database or the table itself. A qualified name
    // takes three words; without a dot the database name stays empty and no database is looked up.
    if (t_.IsChar(i + 1, '.') && i + 1 < end_) {
      char second[ServerSqlParser::kNameBufferSize] = {};
      if (!Name(i + 2, second)) return Fail(kForeignKeySyntaxError, i + 2);
      std::memcpy(table.database_name, first, std::strlen(first));
      std::memcpy(table.table_name, second, std::strlen(second));
      if (call_.databases != nullptr && !call_.databases->FindDatabase(first, table.database_number)) {
        return Fail(kInvalidDatabase, i);
      }
      i += 3;
    } else {
      std::memcpy(table.table_name, first, std::strlen(first));
      ++i;
    }
    std::vector<int32_t> columns;
    // The referenced columns may be left out; the record is then allocated with no columns behind
    // it and a count of 0.
    if (i < end_ && t_.IsChar(i, '(')) {
      int32_t close = 0;
      if (int32_t rc = ColumnList(i, columns, close); rc != kOk) return rc;
      i = close + 1;
    }
    const auto m = static_cast<uint32_t>(columns.size());
    uint8_t* place = nullptr;
    if (AllocRecord(arena_, static_cast<uint32_t>(sizeof(ReferencedTableRecord) + m * sizeof(ReferencedColumn)),
                    place, handle) != kOk) {
      return kOutOfMemory;
    }
    table.column_count = static_cast<uint8_t>(m);
    for (uint32_t k = 0; k < m; ++k) {
      ReferencedColumn column{};
      char whole[ServerSqlParser::kNameBufferSize] = {};
      if (int32_t rc = ColumnName(columns[k], column.name, whole); rc != kOk) return rc;
      WriteRecord(arena_, ReferencedColumnAt(handle, k), column);
    }
    if (int32_t rc = Actions(i, table, next); rc != kOk) return rc;
    WriteRecord(arena_, handle, table);
    return kOk;
  }

 private:
  int32_t Actions(int32_t i, ReferencedTableRecord& table, int32_t& next) const {
    // Clauses may come in any order and number. MATCH is checked and skipped with nothing stored,
    // and a repeated ON DELETE or ON UPDATE overwrites the earlier action. The first word that
    // starts neither clause ends the loop and becomes `next`, so the caller can go on from it.
    while (i < end_) {
      if (t_.Is(i, "MATCH")) {
        if (i + 1 >= end_ || !(t_.Is(i + 1, "FULL") || t_.Is(i + 1, "PARTIAL") || t_.Is(i + 1, "SIMPLE"))) {
          return Fail(kForeignKeySyntaxError, i + 1);
        }
        i += 2;
        continue;
      }
      if (!t_.Is(i, "ON")) break;
      uint8_t* action = nullptr;
      if (t_.Is(i + 1, "DELETE")) {
        action = &table.delete_action;
      } else if (t_.Is(i + 1, "UPDATE")) {
        action = &table.update_action;
      } else {
        return Fail(kForeignKeySyntaxError, i + 1);
      }
      i += 2;
      if (int32_t rc = Action(i, *action); rc != kOk) return rc;
    }
    next = i;
    return kOk;
  }

  int32_t Action(int32_t& i, uint8_t& action) const {
    // SET NULL and NO ACTION need a second word before end_; without this test they could be
    // completed by a word outside the caller's range.
    const bool two = i + 1 < end_;
    if (i < end_ && t_.Is(i, "RESTRICT")) {
      action = kReferenceRestrict;
      i += 1;
    } else if (i < end_ && t_.Is(i, "CASCADE")) {
      action = kReferenceCascade;
      i += 1;
    } else if (two && t_.Is(i, "SET") && t_.Is(i + 1, "NULL")) {
      action = kReferenceSetNull;
      i += 2;
    } else if (two && t_.Is(i, "NO") && t_.Is(i + 1, "ACTION")) {
      action = kReferenceNoAction;
      i += 2;
    } else {
      return Fail(kForeignKeySyntaxError, i);
    }
    return kOk;
  }

  const DdlTokens& t_;
  CBaseBson& arena_;
  const ForeignKeyClauseCall& call_;
  int32_t end_;
};

}  // namespace

int32_t ParseForeignKeyClause(const DdlTokens& t, CBaseBson& arena, const ForeignKeyClauseCall& call, int32_t start,
                              int32_t end, uint32_t& record, int32_t& next) {
  // On failure `next` still equals `start`, as it moves only when the actions have been read to
  // their end. `record` may already hold a handle by then, so only kOk makes it usable.
  record = 0;
  next = start;
  ForeignKeyClauseReader reader(t, arena, call, end);
  return reader.Read(start, record, next);
}

int32_t ParseReferenceClause(const DdlTokens& t, CBaseBson& arena, const ForeignKeyClauseCall& call, int32_t start,
                             int32_t end, uint32_t& record, int32_t& next) {
  record = 0;
  next = start;
  ForeignKeyClauseReader reader(t, arena, call, end);
  // Starts directly at the table name, so the call's constraint name, own columns and
  // index_from_constraint play no part here.
  return reader.Reference(start, record, next);
}

}  // namespace trelun
