/*
 * Turns DROP, TRUNCATE and DEALLOCATE PREPARE into records in the statement arena, and removes a
 * dropped prepared statement from the session at the run step. ParseDrop and ParseTruncate split
 * the text, append a zeroed DropRecord, name it in the statement head and let a DropReader fill
 * it. The reader works on a copy and writes it back through its handle, chaining a further record
 * for each extra name in a list. INDEX and TABLESPACE instead point the head at a DdlObjectRecord
 * with a detail record. ParseDropColumnList is separate: it hangs a list of column names on an
 * owner record that its caller has already appended.
 */
#include "server/sql/front/drop_statement.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/index_options.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr char kAnyHost[] = "%";

// Reads one statement's words, with the kind's word first, into `record_`, the working copy of the
// DropRecord at `current_`. Nothing reaches the arena until Save or Append, so a refused name
// leaves the current record there as it was. One reader serves one statement, since fields set by
// one form are not cleared for another.
class DropReader {
 public:
  DropReader(ServerSqlParser& parser, TokenList& words, uint32_t first)
      : p_(parser), w_(parser, words), current_(first) {}

  int32_t Run() {
    // `at` is the index of the kind's word: 1 after TEMPORARY, else 0. TEMPORARY is accepted
    // before TABLE only, so the other branches can count from word 0.
    int32_t at = 0;
    if (w_.Is(0, "TEMPORARY")) {
      if (w_.Id(1) != ddl_word::kTable) return w_.Fail(kDeleteStatementSyntaxError, 1);
      at = 1;
    }
    switch (w_.Id(at)) {
      case ddl_word::kPrepare:
        // The counters move as soon as the kind is known, so a statement refused further on has
        // been counted too. Kinds without a CountCom line are not counted here, and ROLE shares
        // the counter of USER.
        CountCom(ComCounter::kDeallocSql);
        return Prepared();
      case ddl_word::kTable:
        CountCom(ComCounter::kDropTable);
        // `at` can be 1 only when TEMPORARY was read, which is what selects the temporary kind.
        return NameList(at, at == 1 ? kDropTemporaryTable : kDropTable);
      case ddl_word::kObject:
        CountCom(ComCounter::kDropTable);
        return OneName(kDropObject);
      case ddl_word::kIndex:
        CountCom(ComCounter::kDropIndex);
        return Index();
      case ddl_word::kTablespace:
        CountCom(ComCounter::kAlterTablespace);
        return Tablespace();
      case ddl_word::kSequence: return Sequence();
      case ddl_word::kTrigger: return NameList(at, kDropTrigger);
      case ddl_word::kEvent: return NameList(at, kDropEvent);
      case ddl_word::kFunction: return NameList(at, kDropFunction);
      case ddl_word::kProcedure: return NameList(at, kDropProcedure);
      case ddl_word::kView: return View();
      case ddl_word::kDatabase:
      case ddl_word::kSchema:
        CountCom(ComCounter::kDropDb);
        return Database();
      case ddl_word::kUser:
        CountCom(ComCounter::kDropUser);
        return Accounts(kDropUser);
      case ddl_word::kRole:
        CountCom(ComCounter::kDropUser);
        return Accounts(kDropRole);
      default: return w_.Fail(kDeleteKeywordMissing, 0);
    }
  }

  // PREPARE name: recorded for the run step; the session keeps the
  // statement until the DROP runs. A name the session does not hold is
  // refused now, as EXECUTE refuses it.
  int32_t Prepared(int32_t syntaxError = kDeleteStatementSyntaxError) {
    // Shared by DROP PREPARE and DEALLOCATE PREPARE, which differ in the syntax error they pass
    // in. The name is word 1 in both, and a third word is refused.
    DropRecord& r = record_;
    if (!w_.ReadName(1, r.name)) return w_.Fail(syntaxError, 1);
    if (w_.Has(2)) return w_.Fail(syntaxError, 2);
    if (!SessionHolds(r.name)) {
      // The name goes to the session as message text before the error returns; no error word is
      // marked, as the syntax is fine.
      if (p_.session != nullptr) p_.session->SetMessageText(r.name);
      return kPreparedStatementNotFound;
    }
    r.kind = kDropPrepared;
    SetStatementClass(p_, StatementClass::kNothing);
    return Save();
  }

  // True also for a session that keeps no prepared statements.
  bool SessionHolds(const char* name) const {
    // Without a session or a map there is nothing to check against, so the name is accepted and
    // the statement parses.
    CTrelunMapCache* map = p_.session != nullptr ? p_.session->PreparedStatements() : nullptr;
    return map == nullptr || map->Lookup(name) != nullptr;
  }

  // TRUNCATE [TABLE] [db .] name, nothing after it.
  int32_t Truncate() {
    record_.kind = kDropTruncateTable;
    // TABLE is optional, so the name starts at word 1 or word 0. A lone TABLES with no word behind
    // it passes the next test and is read as the table's name.
    int32_t at = w_.Id(0) == ddl_word::kTable ? 1 : 0;
    // TABLES where TABLE belongs: the keyword is missing.
    if (w_.Id(0) == keyword::kTables && w_.Has(1)) return w_.Fail(kTruncateKeywordMissing, 0);
    // For TABLE db . t the point is at word 2, so word 1 becomes the qualifier, `at` moves from 1
    // to 3, and a word 4 would be refused.
    if (w_.IsChar(at + 1, '.')) {
      if (!w_.ReadName(at, record_.qualifier)) return w_.Fail(kDeleteStatementSyntaxError, at);
      at += 2;
    }
    if (!w_.ReadName(at, record_.name)) return w_.Fail(kDeleteStatementSyntaxError, at);
    if (w_.Has(at + 1)) return w_.Fail(kDeleteStatementSyntaxError, at + 1);
    return Save();
  }

 private:
  int32_t Save() const {
    // Written by handle, not through a kept pointer, so it does not matter whether an append has
    // moved the arena's memory.
    WriteRecord(*p_.arena, current_, record_);
    return kOk;
  }

  // A further record of the same kind and IF EXISTS, linked from the
  // current one.
  int32_t Append() {
    // The new record is allocated first: its handle must be in the current record's `next` before
    // that record is saved and the copy is reused for the new one. If the allocation fails, the
    // current record is not saved.
    uint32_t next = 0;
    if (int32_t rc = AppendRecord<DropRecord>(*p_.arena, next); rc != kOk) return rc;
    record_.next = next;
    Save();
    // Starting from a zeroed record keeps the previous name's qualifier from carrying over: in
    // "db.a, b" the second record has an empty qualifier.
    DropRecord fresh{};
    fresh.kind = record_.kind;
    fresh.if_exists = record_.if_exists;
    record_ = fresh;
    current_ = next;
    return kOk;
  }

  // OBJECT or SEQUENCE name, nothing after it.
  int32_t OneName(uint8_t kind) {
    record_.kind = kind;
    if (!w_.ReadName(1, record_.name)) return w_.Fail(kDeleteStatementSyntaxError, 1);
    if (w_.Has(2)) return w_.Fail(kDeleteStatementSyntaxError, 2);
    return Save();
  }

  // SEQUENCE [IF EXISTS] name, nothing after it.
  int32_t Sequence() { return NameIfExists(kDropSequence); }

  // DATABASE | SCHEMA [IF EXISTS] name, nothing after it.
  int32_t Database() { return NameIfExists(kDropDatabase); }

  // [IF EXISTS] name after the kind's word, nothing after it.
  int32_t NameIfExists(uint8_t kind) {
    record_.kind = kind;
    int32_t at = 1;
    // Both words must match to be taken as the clause. IF without EXISTS is left in place and read
    // as the name itself, unlike in NameList, which refuses it.
    if (w_.Is(1, "IF") && w_.Is(2, "EXISTS")) {
      record_.if_exists = 1;
      at = 3;
    }
    if (!w_.ReadName(at, record_.name)) return w_.Fail(kDeleteStatementSyntaxError, at);
    if (w_.Has(at + 1)) return w_.Fail(kDeleteStatementSyntaxError, at + 1);
    return Save();
  }

  // VIEW [IF EXISTS] names.
  int32_t View() {
    record_.kind = kDropView;
    // The IF EXISTS test is the lenient one of NameIfExists, but a list of names may follow.
    int32_t at = 1;
    if (w_.Is(1, "IF") && w_.Is(2, "EXISTS")) {
      record_.if_exists = 1;
      at = 3;
    }
    if (!w_.Has(at)) return w_.Fail(kDeleteStatementSyntaxError, at);
    return Names(at);
  }

  // TABLE, TRIGGER, EVENT, FUNCTION, PROCEDURE: the kind word at `kindAt`,
  // [IF EXISTS], names.
  int32_t NameList(int32_t kindAt, uint8_t kind) {
    record_.kind = kind;
    // `kindAt` is 1 for DROP TEMPORARY TABLE, so every index here counts from it and not from 0.
    int32_t at = kindAt + 1;
    if (!w_.Has(at)) return w_.Fail(kDeleteStatementSyntaxError, at);
    // An unquoted IF in this place commits to IF EXISTS; an object named IF has to be quoted here.
    if (w_.Is(at, "IF")) {
      if (!w_.Is(at + 1, "EXISTS")) return w_.Fail(kDeleteStatementSyntaxError, at + 1);
      record_.if_exists = 1;
      at += 2;
      if (!w_.Has(at)) return w_.Fail(kDeleteStatementSyntaxError, at);
    }
    return Names(at);
  }

  // name | db . name, separated by ",", to the end.
  int32_t Names(int32_t at) {
    // Each turn reads one name and ends at the last word or at a comma. For "a , db . b" the first
    // turn stores a and appends a record; the second sees the point, stores db as the qualifier
    // and b as the name, and saves. A comma with nothing behind it is refused before a record is
    // appended for it.
    for (;;) {
      if (w_.IsChar(at + 1, '.')) {
        if (!w_.ReadName(at, record_.qualifier)) return w_.Fail(kDeleteStatementSyntaxError, at);
        at += 2;
      }
      if (!w_.ReadName(at, record_.name)) return w_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      if (!w_.Has(at)) return Save();
      if (!w_.IsChar(at, ',')) return w_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      if (!w_.Has(at)) return w_.Fail(kDeleteStatementSyntaxError, at);
      if (int32_t rc = Append(); rc != kOk) return rc;
    }
  }

  // USER | ROLE [IF EXISTS] account [, account]...
  int32_t Accounts(uint8_t kind) {
    record_.kind = kind;
    int32_t at = 1;
    if (w_.Is(1, "IF") && w_.Is(2, "EXISTS")) {
      record_.if_exists = 1;
      at = 3;
    }
    // One record for each account, the user or role in `name` and the host in `qualifier`. "u @ h
    // , v" under USER gives u with h, then v with "%".
    for (;;) {
      if (!ReadAccount(at, record_.name)) return w_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      if (w_.IsChar(at, '@')) {
        if (!ReadAccount(at + 1, record_.qualifier)) return w_.Fail(kDeleteStatementSyntaxError, at + 1);
        at += 2;
      } else if (kind == kDropUser) {
        // A user without a host gets "%", copied with its NUL. A role without one keeps the empty
        // qualifier, so the two can be told apart later.
        std::memcpy(record_.qualifier, kAnyHost, sizeof kAnyHost);
      }
      if (!w_.Has(at)) return Save();
      if (!w_.IsChar(at, ',')) return w_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      // A trailing comma is caught on the next turn, where ReadAccount finds no word.
      if (int32_t rc = Append(); rc != kOk) return rc;
    }
  }

  bool ReadAccount(int32_t i, char* out) const {
    // Cleared first, so that an absent word leaves an empty text in the field.
    out[0] = '\0';
    const std::string_view word = w_.Word(i);
    return !word.empty() && p_.GetAccountName(word.data(), static_cast<int32_t>(word.size()), out) != 0;
  }

  // TABLESPACE name.
  int32_t Tablespace() {
    uint32_t head = 0;
    uint32_t detail = 0;
    // This makes the head name the new DdlObjectRecord in place of the DropRecord opened by
    // ParseDropForm, and gives the statement the administration class. Save is therefore not
    // called; the result is the detail record written below.
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupTablespace, kDdlActionDropTablespace, head); rc != kOk) return rc;
    if (int32_t rc = AppendDdlDetail(p_, head, sizeof(TablespaceRecord), detail); rc != kOk) return rc;
    TablespaceRecord tablespace{};
    tablespace.state = kDropTablespaceState;
    if (!w_.ReadName(1, tablespace.tablespace_name)) return w_.Fail(kDeleteStatementSyntaxError, 1);
    if (w_.Has(2)) return w_.Fail(kDeleteStatementSyntaxError, 2);
    WriteRecord(*p_.arena, detail, tablespace);
    return kOk;
  }

  // INDEX name [ON [db .] [NODE | RELATION] table] [ALGORITHM | LOCK ...]
  int32_t Index() {
    // As in Tablespace, the head moves to a DdlObjectRecord and the outcome goes into its detail
    // record, not into `record_`.
    uint32_t head = 0;
    uint32_t detail = 0;
    if (int32_t rc = AppendDdlObject(p_, kDdlGroupObject, kDdlActionDropIndex, head); rc != kOk) return rc;
    if (int32_t rc = AppendDdlDetail(p_, head, sizeof(IndexDefinition), detail); rc != kOk) return rc;
    IndexDefinition index{};
    if (int32_t rc = ReadIndexName(w_, 1, index.index_name, kExpectedTableName, kDropIndexNotFound); rc != kOk) return rc;
    // `clause` ends at the first ALGORITHM or LOCK, or at the word count when there is none. It
    // thus doubles as the number of words in front of the options: "INDEX i ON t LOCK ..." gives
    // 4.
    int32_t clause = 2;
    while (w_.Has(clause) && w_.Id(clause) != ddl_word::kAlgorithm && w_.Id(clause) != ddl_word::kLock) ++clause;
    // A clause stands after a table only.
    if (w_.Has(clause) && (clause < 4 || clause > 7)) return w_.Fail(kExpectedTableName, clause);
    if (int32_t rc = IndexTable(clause, index); rc != kOk) return rc;
    WriteRecord(*p_.arena, detail, index);
    // SkipAlgorithmAndLock works on its own index, starting at the clause; a word still left at
    // `end` is refused.
    int32_t end = clause;
    if (int32_t rc = SkipAlgorithmAndLock(w_, end, kDeleteStatementSyntaxError); rc != kOk) return rc;
    if (w_.Has(end)) return w_.Fail(kDeleteStatementSyntaxError, end);
    return kOk;
  }

  // The table of DROP INDEX, by the count of words before the clause.
  int32_t IndexTable(int32_t count, IndexDefinition& index) const {
    // The count alone decides the form: 2 is INDEX i, 4 adds ON t, 5 ON NODE t, 6 ON db . t and 7
    // ON db . NODE t. With 2 the table fields stay empty and succeed as such.
    if (count == 2) return kOk;
    if (count < 4 || count > 7) return w_.Fail(kDeleteStatementSyntaxError, count < 4 ? count : 7);
    if (w_.Id(2) != ddl_word::kOn) return w_.Fail(kDeleteStatementSyntaxError, 2);
    int32_t at = 3;
    // Six or seven words mean a database name and a point, which moves the table part from word 3
    // to word 5.
    if (count >= 6) {
      if (!w_.ReadName(3, index.database_name)) return w_.Fail(kExpectedTableName, 3);
      if (!w_.IsChar(4, '.')) return w_.Fail(kExpectedTableName, 4);
      at = 5;
    }
    // The default for a plain table name; the odd counts 5 and 7 must name NODE or RELATION and
    // replace it.
    index.object_kind = kObjectPart;
    if (count == 5 || count == 7) {
      if (w_.Is(at, "NODE")) {
        index.object_kind = kNodePart;
      } else if (w_.Is(at, "RELATION")) {
        index.object_kind = kRelationPart;
      } else {
        return w_.Fail(kDeleteStatementSyntaxError, at);
      }
      ++at;
    }
    if (!w_.ReadName(at, index.table_name)) return w_.Fail(kExpectedTableName, at);
    return kOk;
  }

  ServerSqlParser& p_;
  const DdlWords w_;
  // Handle of the record that `record_` will be written to; Append moves it on to the newest one.
  uint32_t current_;
  DropRecord record_{};
};

}  // namespace

namespace {

// Splits the statement, opens its one DropRecord and lets `read` fill it.
int32_t ParseDropForm(ServerSqlParser& parser, const StatementCall& call, int32_t (DropReader::*read)()) {
  // Checked before anything else, since the reader and the record helpers dereference the arena.
  if (parser.arena == nullptr) return kNullArgument;
  TokenList list;
  if (int32_t rc = parser.SplitWords(call.text, call.length, call.sharedText, call.start, list); rc != kOk) return rc;
  uint32_t first = 0;
  if (int32_t rc = AppendRecord<DropRecord>(*parser.arena, first); rc != kOk) return rc;
  // The head names the first DropRecord before any word is read; forms that need another first
  // record replace it during `read`.
  SetFirstRecord(parser, first);
  DropReader reader(parser, list, first);
  // FinishStatement runs only after a successful read; an error goes straight back to the caller.
  if (int32_t rc = (reader.*read)(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace

int32_t ParseDrop(ServerSqlParser& parser, const StatementCall& call) {
  return ParseDropForm(parser, call, &DropReader::Run);
}

int32_t ParseTruncate(ServerSqlParser& parser, const StatementCall& call) {
  return ParseDropForm(parser, call, &DropReader::Truncate);
}

int32_t ParseDeallocatePrepare(ServerSqlParser& parser, TokenList& words) {
  // The words arrive already split, and FinishStatement is not called here, unlike in
  // ParseDropForm.
  if (parser.arena == nullptr) return kNullArgument;
  uint32_t first = 0;
  if (int32_t rc = AppendRecord<DropRecord>(*parser.arena, first); rc != kOk) return rc;
  SetFirstRecord(parser, first);
  DropReader reader(parser, words, first);
  return reader.Prepared(kDeallocateStatementSyntaxError);
}

// Links the names in words [first, end) as ObjectColumnName entries in written order. An empty
// range or a trailing comma is refused. The parser's arena must not be null, as it is used
// unchecked.
int32_t ParseDropColumnList(ServerSqlParser& parser, TokenList& words, uint32_t owner, int32_t first, int32_t end) {
  const DdlWords w(parser, words);
  if (end > w.Count()) end = w.Count();
  uint8_t* ownerPlace = parser.arena->ConvertOffset2Addr(owner);
  if (ownerPlace == nullptr) return kNullArgument;
  // Commas plus one: "a , b , c" has two, so 3 is stored. The count is written before the names
  // are checked, so after an error it may exceed the entries linked.
  uint32_t count = 1;
  for (int32_t i = first; i < end; ++i) count += w.IsChar(i, ',') ? 1 : 0;
  StoreRecord(ownerPlace + kColumnListCountOffset, count);
  uint32_t previous = 0;
  // Names stand at every second word, commas between them; for "a , b" `i` is 0 then 2, and the
  // end is found at 3.
  for (int32_t i = first;; i += 2) {
    if (i >= end) return w.Fail(kCreateSyntaxError, i);
    char name[ServerSqlParser::kNameBufferSize];
    // A name that would not fit the entry's field is refused, not cut short.
    if (!w.ReadName(i, name) || std::strlen(name) > kColumnNameField) return w.Fail(kExpectedTableName, i);
    uint32_t entry = 0;
    if (int32_t rc = AppendRecord<ObjectColumnName>(*parser.arena, entry); rc != kOk) return rc;
    ObjectColumnName column{};
    std::memcpy(column.name, name, strnlen(name, kColumnNameField));
    WriteRecord(*parser.arena, entry, column);
    // 0 means that no entry has been linked yet: the first goes into the owner, later ones into
    // the `next` of the entry before.
    if (previous == 0) {
      // The arena may have moved nothing, but the owner is read afresh.
      StoreRecord(parser.arena->ConvertOffset2Addr(owner) + kColumnListFirstOffset, entry);
    } else {
      ObjectColumnName before = ReadRecord<ObjectColumnName>(*parser.arena, previous);
      before.next = entry;
      WriteRecord(*parser.arena, previous, before);
    }
    previous = entry;
    if (i + 1 >= end) return kOk;
    if (!w.IsChar(i + 1, ',')) return w.Fail(kCreateSyntaxError, i + 1);
  }
}

// The run step for a recorded DROP PREPARE. Any other statement kind, or a first record that
// cannot be resolved, is left alone with kOk; only a null head is an error.
int32_t RunDropPrepared(const CBaseBson& arena, const uint8_t* head, ParseSessionView& session) {
  if (head == nullptr) return kNullArgument;
  const auto statement = LoadRecord<StatementHeadRecord>(head);
  const uint8_t* place = arena.ConvertOffset2Addr(statement.first_record);
  if (place == nullptr) return kOk;
  const auto record = LoadRecord<DropRecord>(place);
  if (record.kind != kDropPrepared) return kOk;
  // One byte longer than the record's field, which has no NUL when the name fills it; the zeroed
  // last byte ends the text.
  char name[kObjectNameField + 1] = {};
  std::memcpy(name, record.name, kObjectNameField);
  session.RemovePreparedStatement(name);
  return kOk;
}

}  // namespace trelun
