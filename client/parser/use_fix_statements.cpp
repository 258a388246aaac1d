// USE, which the connection answers itself, and FIX DATABASE | SCHEMA |
// TABLE, which names what the server's FIX repairs.
#include <cstring>

#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/statement_head.h"
#include "core/session/admin_statement_records.h"
#include "core/session/ddl_records.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

constexpr uint8_t kFixFamily = 2;
constexpr uint8_t kFixAction = 40;
constexpr size_t kFixTableOffset = 64;  // in ObjectNameRecord::text: database, then table

// Word i through NormalizeIdentifier into a 64-byte field: false for an
// invalid or empty name.
bool NormalizeInto(const TokenList& list, int32_t i, char* field) {
  char name[kNameBufferSize] = {};
  if (NormalizeIdentifier(list.words[i], list.lengths[i], name) == kNameInvalid || name[0] == '\0') return false;
  std::memcpy(field, name, ClientSqlParser::kNameField);
  return true;
}

}  // namespace

int32_t ClientSqlParser::ParseUse(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (list.count != 1) return Fail(kUseStatementSyntaxError, list.count == 0 ? 0 : 1);
  uint8_t* record = nullptr;
  uint32_t handle = 0;
  if (int32_t rc = AllocClientRecord(document_, ClientRecord::kRecord68, record, handle); rc != kOk) return rc;
  SetFirstRecord(handle);
  // A single-quoted word is a string to the server, which would keep its
  // quotes in the name: refused rather than read otherwise than it.
  char name[kNameRoom] = {};
  if (list.words[0][0] == '\'' || GetDatabaseName(list.words[0], list.lengths[0], name) == 0) {
    return Fail(kUseStatementSyntaxError, 1);
  }
  std::memcpy(record + offsetof(UseRecord, database), name, sizeof(UseRecord::database));  // 64 bytes fill it
  SetStatementClass(static_cast<uint8_t>(StatementClass::kUse));
  return FinishStatement();
}

int32_t ClientSqlParser::ParseFix(const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitWords(call.text, call.length, call.start, list); rc != kOk) return rc;
  if (list.count < 2) return Fail(kAnalyzeStatementSyntaxError, list.count);
  uint8_t* record = nullptr;
  uint32_t handle = 0;
  if (int32_t rc = AllocClientRecord(document_, ClientRecord::kObjectName, record, handle); rc != kOk) return rc;
  SetFirstRecord(handle);
  SetStatementClass(static_cast<uint8_t>(StatementClass::kAdministration));
  record[offsetof(ObjectNameRecord, alter_kind)] = kFixFamily;
  record[offsetof(ObjectNameRecord, alter_sub_kind)] = kFixAction;
  char* database = reinterpret_cast<char*>(record + offsetof(ObjectNameRecord, text));
  char* table = database + kFixTableOffset;
  if (WordIs(list, 0, "DATABASE") || WordIs(list, 0, "SCHEMA")) {
    if (list.count > 2) return Fail(kAnalyzeStatementSyntaxError, 2);
    if (!NormalizeInto(list, 1, database)) return Fail(kAnalyzeStatementSyntaxError, 1);
  } else if (WordIs(list, 0, "TABLE")) {
    if (list.count == 2) {
      if (!NormalizeInto(list, 1, table)) return Fail(kAnalyzeStatementSyntaxError, 1);
    } else if (list.count == 4 && WordIsChar(list, 2, '.')) {
      if (!NormalizeInto(list, 1, database)) return Fail(kAnalyzeStatementSyntaxError, 1);
      if (!NormalizeInto(list, 3, table)) return Fail(kAnalyzeStatementSyntaxError, 3);
    } else {
      return Fail(kAnalyzeStatementSyntaxError, list.count == 4 ? 2 : list.count - 1);
    }
  } else {
    return Fail(kAnalyzeStatementSyntaxError, 0);
  }
  return FinishStatement();
}

}  // namespace trelun::client
