// DROP and TRUNCATE: drop items (DropRecord) linked into a list, and for
// DROP INDEX the object record with its index record. The records are
// those the server's own parse of the statement writes.
#include <cstring>

#include "core/parse/keyword_ids.h"
#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

constexpr uint8_t kIndexGroup = 1;        // ObjectNameRecord family of objects and indexes
constexpr uint8_t kDropIndexAction = 3;
constexpr char kAnyHost[] = "%";
// IndexDefinition::object_kind of the table an ON names.
constexpr uint8_t kObjectPart = 1;
constexpr uint8_t kNodePart = 2;
constexpr uint8_t kRelationPart = 3;

class DropReader {
 public:
  DropReader(ClientSqlParser& parser, TokenList& list, uint32_t first) : p_(parser), w_(list), current_(first) {}

  int32_t Drop() {
    int32_t at = 0;
    if (ClientSqlParser::WordIs(w_, 0, "TEMPORARY")) {
      if (p_.GetTokenID(w_, 1) != keyword::kTable) return p_.Fail(kDeleteStatementSyntaxError, 1);
      at = 1;
    }
    switch (p_.GetTokenID(w_, at)) {
      case keyword::kTable:
        // TEMPORARY keeps the drop to the session's temporary tables.
        return NameList(at, at == 1 ? kDropTemporaryTable : kDropTable, kDeleteStatementSyntaxError);
      case keyword::kObject: return OneName(kDropObject);
      case keyword::kSequence: return Sequence();
      case keyword::kView: return View();
      case keyword::kTrigger: return NameList(at, kDropTrigger, kExpectedTableName);
      case keyword::kEvent: return NameList(at, kDropEvent, kExpectedTableName);
      case keyword::kDatabase:
      case keyword::kSchema: return Database();
      case keyword::kIndex: return Index();
      case keyword::kUser: return Accounts(kDropUser);
      case keyword::kRole: return Accounts(kDropRole);
      default: return p_.Fail(kDeleteKeywordMissing, 0);
    }
  }

  // TRUNCATE [TABLE] [db .] name. The server has no TRUNCATE OBJECT: its
  // OBJECT is a table name, and a word after it is refused.
  int32_t Truncate() {
    Item()[offsetof(DropRecord, kind)] = kDropTruncateTable;
    const int32_t n = w_.count;
    if (n == 0) return p_.Fail(kTruncateStatementSyntaxError, -1);
    const KeywordID first = p_.GetTokenID(w_, 0);
    const bool kindWord = first == keyword::kTable;
    // TRUNCATE TABLE alone names no table.
    if (kindWord && n == 1) return p_.Fail(kTruncateStatementSyntaxError, 1);
    const int32_t at = kindWord ? 1 : 0;
    const int32_t rest = n - at;
    if (rest == 1) return Name(at, offsetof(DropRecord, name), kTruncateStatementSyntaxError);
    if (rest == 3 && ClientSqlParser::WordIsChar(w_, at + 1, '.')) {
      if (int32_t rc = Name(at, offsetof(DropRecord, qualifier), kTruncateStatementSyntaxError); rc != kOk) return rc;
      return Name(at + 2, offsetof(DropRecord, name), kTruncateStatementSyntaxError);
    }
    if (n == 2) return p_.Fail(kTruncateKeywordMissing, 0);
    return p_.Fail(kTruncateStatementSyntaxError, n - 1);
  }

 private:
  uint8_t* Item() const { return p_.RecordAt(current_); }

  // Word i as an object name into the field at `offset` of the current item.
  int32_t Name(int32_t i, size_t offset, int32_t code) {
    char name[kNameRoom] = {};
    if (!w_.Has(i) || ReadObjectName(w_.words[i], w_.lengths[i], name) == 0) return p_.Fail(code, i);
    std::memcpy(Item() + offset, name, kObjectNameField);
    return kOk;
  }

  // Reads IF EXISTS at `at`: the flag set and `at` moved past them.
  void IfExists(int32_t& at) {
    if (ClientSqlParser::WordIs(w_, at, "IF") && ClientSqlParser::WordIs(w_, at + 1, "EXISTS")) {
      Item()[offsetof(DropRecord, if_exists)] = 1;
      at += 2;
    }
  }

  // A further item with the same kind and IF EXISTS, linked from the current one.
  int32_t Append() {
    uint8_t* next = nullptr;
    uint32_t handle = 0;
    if (int32_t rc = AllocClientRecord(p_.Document(), ClientRecord::kDropItem, next, handle); rc != kOk) return rc;
    const uint8_t* item = Item();
    next[offsetof(DropRecord, kind)] = item[offsetof(DropRecord, kind)];
    next[offsetof(DropRecord, if_exists)] = item[offsetof(DropRecord, if_exists)];
    StoreRecord(Item() + offsetof(DropRecord, next), handle);
    current_ = handle;
    return kOk;
  }

  // OBJECT or SEQUENCE name, nothing after it.
  int32_t OneName(uint8_t kind) {
    Item()[offsetof(DropRecord, kind)] = kind;
    if (int32_t rc = Name(1, offsetof(DropRecord, name), kDeleteStatementSyntaxError); rc != kOk) return rc;
    return w_.Has(2) ? p_.Fail(kDeleteStatementSyntaxError, 2) : kOk;
  }

  // SEQUENCE [IF EXISTS] name, nothing after it.
  int32_t Sequence() {
    Item()[offsetof(DropRecord, kind)] = kDropSequence;
    int32_t at = 1;
    IfExists(at);
    if (int32_t rc = Name(at, offsetof(DropRecord, name), kDeleteStatementSyntaxError); rc != kOk) return rc;
    return w_.Has(at + 1) ? p_.Fail(kDeleteStatementSyntaxError, at + 1) : kOk;
  }

  // DATABASE | SCHEMA [IF EXISTS] name, nothing after it. A single-quoted
  // name is a string to the server, which would keep its quotes: refused.
  int32_t Database() {
    Item()[offsetof(DropRecord, kind)] = kDropDatabase;
    int32_t at = 1;
    IfExists(at);
    char name[kNameRoom] = {};
    if (!w_.Has(at) || w_.words[at][0] == '\'' || GetDatabaseName(w_.words[at], w_.lengths[at], name) == 0) {
      return p_.Fail(kDeleteStatementSyntaxError, at);
    }
    std::memcpy(Item() + offsetof(DropRecord, name), name, kObjectNameField);
    return w_.Has(at + 1) ? p_.Fail(kDeleteStatementSyntaxError, at + 1) : kOk;
  }

  // VIEW [IF EXISTS] names.
  int32_t View() {
    Item()[offsetof(DropRecord, kind)] = kDropView;
    int32_t at = 1;
    IfExists(at);
    if (!w_.Has(at)) return p_.Fail(kDeleteStatementSyntaxError, at);
    return Names(at, kExpectedTableName);
  }

  // TABLE, TRIGGER, EVENT: the kind word at `kindAt`, [IF EXISTS], names.
  int32_t NameList(int32_t kindAt, uint8_t kind, int32_t nameCode) {
    Item()[offsetof(DropRecord, kind)] = kind;
    int32_t at = kindAt + 1;
    if (!w_.Has(at)) return p_.Fail(kDeleteStatementSyntaxError, at);
    if (ClientSqlParser::WordIs(w_, at, "IF")) {
      if (!ClientSqlParser::WordIs(w_, at + 1, "EXISTS")) return p_.Fail(kDeleteStatementSyntaxError, at + 1);
      Item()[offsetof(DropRecord, if_exists)] = 1;
      at += 2;
      if (!w_.Has(at)) return p_.Fail(kDeleteStatementSyntaxError, at);
    }
    return Names(at, nameCode);
  }

  // name | db . name, separated by ",", to the end.
  int32_t Names(int32_t at, int32_t nameCode) {
    for (;;) {
      if (ClientSqlParser::WordIsChar(w_, at + 1, '.')) {
        if (int32_t rc = Name(at, offsetof(DropRecord, qualifier), nameCode); rc != kOk) return rc;
        at += 2;
      }
      if (int32_t rc = Name(at, offsetof(DropRecord, name), nameCode); rc != kOk) return rc;
      ++at;
      if (!w_.Has(at)) return kOk;
      if (!ClientSqlParser::WordIsChar(w_, at, ',')) return p_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      if (!w_.Has(at)) return p_.Fail(kDeleteStatementSyntaxError, at);
      if (int32_t rc = Append(); rc != kOk) return rc;
    }
  }

  // Word i as an account name into the field at `offset` of the current item.
  int32_t Account(int32_t i, size_t offset) {
    char name[kNameRoom] = {};
    if (!w_.Has(i) || GetAccountName(w_.words[i], w_.lengths[i], name) == 0) {
      return p_.Fail(kDeleteStatementSyntaxError, i);
    }
    std::memcpy(Item() + offset, name, kObjectNameField);
    return kOk;
  }

  // USER | ROLE [IF EXISTS] account [@ host] [, account [@ host]]...; a
  // user without a host is any host's.
  int32_t Accounts(uint8_t kind) {
    Item()[offsetof(DropRecord, kind)] = kind;
    int32_t at = 1;
    IfExists(at);
    for (;;) {
      if (int32_t rc = Account(at, offsetof(DropRecord, name)); rc != kOk) return rc;
      ++at;
      if (ClientSqlParser::WordIsChar(w_, at, '@')) {
        if (int32_t rc = Account(at + 1, offsetof(DropRecord, qualifier)); rc != kOk) return rc;
        at += 2;
      } else if (kind == kDropUser) {
        std::memcpy(Item() + offsetof(DropRecord, qualifier), kAnyHost, sizeof kAnyHost);
      }
      if (!w_.Has(at)) return kOk;
      if (!ClientSqlParser::WordIsChar(w_, at, ',')) return p_.Fail(kDeleteStatementSyntaxError, at);
      ++at;
      if (int32_t rc = Append(); rc != kOk) return rc;
    }
  }

  // INDEX name [ON [db .] [NODE | RELATION] table]: the object record and
  // its index record follow the drop item, which nothing names then.
  int32_t Index() {
    uint8_t* object = nullptr;
    uint32_t objectHandle = 0;
    if (int32_t rc = AllocClientRecord(p_.Document(), ClientRecord::kObjectName, object, objectHandle); rc != kOk) {
      return rc;
    }
    object[offsetof(ObjectNameRecord, alter_kind)] = kIndexGroup;
    object[offsetof(ObjectNameRecord, alter_sub_kind)] = kDropIndexAction;
    p_.SetFirstRecord(objectHandle);
    p_.SetStatementClass(static_cast<uint8_t>(StatementClass::kAdministration));
    uint8_t* index = nullptr;
    uint32_t indexHandle = 0;
    if (int32_t rc = AllocClientRecord(p_.Document(), ClientRecord::kIndexDefinition, index, indexHandle); rc != kOk) {
      return rc;
    }
    StoreRecord(p_.RecordAt(objectHandle) + offsetof(ObjectNameRecord, detail), indexHandle);
    current_ = indexHandle;
    if (int32_t rc = Name(1, offsetof(IndexDefinition, index_name), kExpectedTableName); rc != kOk) return rc;
    const int32_t n = w_.count;
    if (n == 2) return kOk;
    if (n < 4 || n > 7) return p_.Fail(kDeleteStatementSyntaxError, 1);
    if (p_.GetTokenID(w_, 2) != keyword::kOn) return p_.Fail(kDeleteStatementSyntaxError, 2);
    int32_t at = 3;
    if (n >= 6) {
      if (int32_t rc = Name(3, offsetof(IndexDefinition, database_name), kExpectedTableName); rc != kOk) return rc;
      if (!ClientSqlParser::WordIsChar(w_, 4, '.')) return p_.Fail(kExpectedTableName, 4);
      at = 5;
    }
    uint8_t part = kObjectPart;
    if (n == 5 || n == 7) {
      if (ClientSqlParser::WordIs(w_, at, "NODE")) {
        part = kNodePart;
      } else if (ClientSqlParser::WordIs(w_, at, "RELATION")) {
        part = kRelationPart;
      } else {
        return p_.Fail(kDeleteStatementSyntaxError, at);
      }
      ++at;
    }
    Item()[offsetof(IndexDefinition, object_kind)] = part;
    return Name(at, offsetof(IndexDefinition, table_name), kExpectedTableName);
  }

  ClientSqlParser& p_;
  TokenList& w_;
  uint32_t current_;
};

}  // namespace

namespace {

using Reading = int32_t (DropReader::*)();

// Splits the statement, appends its first drop item and lets `read` fill it.
int32_t ParseDropForm(ClientSqlParser& parser, const StatementCall& call, Reading read) {
  TokenList list;
  if (int32_t rc = parser.SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  uint8_t* item = nullptr;
  uint32_t first = 0;
  if (int32_t rc = AllocClientRecord(parser.Document(), ClientRecord::kDropItem, item, first); rc != kOk) return rc;
  parser.SetFirstRecord(first);
  DropReader reader(parser, list, first);
  if (int32_t rc = (reader.*read)(); rc != kOk) return rc;
  return parser.FinishStatement();
}

}  // namespace

int32_t ClientSqlParser::ParseDrop(const StatementCall& call) { return ParseDropForm(*this, call, &DropReader::Drop); }

int32_t ClientSqlParser::ParseTruncate(const StatementCall& call) {
  return ParseDropForm(*this, call, &DropReader::Truncate);
}

}  // namespace trelun::client
