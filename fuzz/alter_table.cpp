// ALTER TABLE text through the statement entry and the built-in kind
// parsers, and a chain of column clauses through the reader and the plan
// of the table's copy. Input: a flag byte (bit 0 ANSI quotes; bit 1 "ALTER TABLE t "
// before the text), then the text.
//
// Invariants:
//  - every parse ends with a result code (never -1); the caller's text is
//    only read;
//  - a parsed statement's head record is inside the arena and its action
//    chain runs forward through the arena and ends;
//  - every action's detail is inside the arena, and every name of the
//    actions and their index definitions is NUL-terminated in its field,
//    but for table names, which a 64-byte name fills (NUL-padded otherwise);
//    a dropped or renamed column's names are not empty, as is a renamed
//    table's new name; a changed column's
//    definition, place and default are NUL-ended texts of the arena;
//  - a statement whose clauses change nothing reads back naming its table.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/host/table_copy_plan.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/front/alter_dispatch.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/records/ddl_statement_records.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

int32_t AlterWith(ServerSqlParser& parser, const StatementCall& call) {
  return ParseAlterWith(parser, call, BuiltInDdlKindParsers());
}

using fuzz::PaddedName;
using fuzz::Terminated;

void CheckIndex(const CServiceBson& arena, uint32_t handle, std::string_view text) {
  IndexDefinition index{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, handle, index), fuzz::PrintHex("text", text));
  // Index names of 64 bytes fill their fields without a NUL; the others end in one.
  FUZZ_CHECK(PaddedName(index.database_name) && PaddedName(index.table_name), fuzz::PrintHex("text", text));
}

// A text item of the arena: it starts inside it and ends with a NUL there.
bool ArenaText(const CServiceBson& arena, uint32_t handle) {
  const uint8_t* place = arena.ConvertOffset2Addr(handle);
  if (place == nullptr || handle >= arena.Length()) return false;
  return std::memchr(place, 0, arena.Length() - handle) != nullptr;
}

// ADD, CHANGE, MODIFY and ALTER COLUMN: the names are there, the
// definition (and the place or the default) are texts of the arena.
void CheckColumnChange(const CServiceBson& arena, const AlterAction& action, std::string_view text) {
  AlterColumnChange change{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, action.detail, change), fuzz::PrintHex("text", text));
  FUZZ_CHECK(PaddedName(change.table_name) && change.column_name[0] != '\0', fuzz::PrintHex("text", text));
  if (action.kind != kAlterColumnDefault) {
    FUZZ_CHECK(change.column_name[kAlterNewColumnName] != '\0', fuzz::PrintHex("text", text));
    FUZZ_CHECK(ArenaText(arena, change.definition), fuzz::PrintHex("text", text));
  }
  FUZZ_CHECK(change.value == 0 || ArenaText(arena, change.value), fuzz::PrintHex("text", text));
}

void CheckChain(const CServiceBson& arena, const DdlObjectRecord& head, std::string_view text) {
  if (head.alter_kind == kDdlGroupObject) {  // a lone DROP INDEX
    CheckIndex(arena, head.detail, text);
    return;
  }
  uint32_t previous = 0;
  for (uint32_t at = head.detail; at != 0;) {
    FUZZ_CHECK(at > previous, fuzz::PrintHex("text", text));
    AlterAction action{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, at, action), fuzz::PrintHex("text", text));
    FUZZ_CHECK(PaddedName(action.schema_name) && PaddedName(action.table_name), fuzz::PrintHex("text", text));
    if (action.kind == kAlterNoChange || action.kind == kAlterDropPrimaryKey || action.kind == kAlterDropColumn) {
      AlterColumnChange change{};
      FUZZ_CHECK(fuzz::LoadArenaRecord(arena, action.detail, change), fuzz::PrintHex("text", text));
      FUZZ_CHECK(PaddedName(change.table_name) && Terminated(change.column_name), fuzz::PrintHex("text", text));
      FUZZ_CHECK(action.kind != kAlterDropColumn || change.column_name[0] != '\0', fuzz::PrintHex("text", text));
    } else if (action.kind == kAlterAddColumn || action.kind == kAlterChangeColumn ||
               action.kind == kAlterModifyColumn || action.kind == kAlterColumnDefault) {
      CheckColumnChange(arena, action, text);
    } else if (action.kind == kAlterTableOption) {
      AlterColumnChange change{};
      FUZZ_CHECK(fuzz::LoadArenaRecord(arena, action.detail, change), fuzz::PrintHex("text", text));
      FUZZ_CHECK(change.column_name[0] != '\0' && ArenaText(arena, change.value), fuzz::PrintHex("text", text));
    } else if (IsAlterCheckAction(action.kind)) {
      // The constraint's name (empty: the table names it) and, to add,
      // the condition's text.
      AlterColumnChange change{};
      FUZZ_CHECK(fuzz::LoadArenaRecord(arena, action.detail, change), fuzz::PrintHex("text", text));
      FUZZ_CHECK(Terminated(change.column_name), fuzz::PrintHex("text", text));
      FUZZ_CHECK(action.kind != kAlterAddCheck || ArenaText(arena, change.definition), fuzz::PrintHex("text", text));
    } else if (action.kind == kAlterRenameTable) {
      // The new name is the action's own; it has no detail.
      FUZZ_CHECK(PaddedName(action.new_schema_name) && PaddedName(action.new_table_name) &&
                     action.new_table_name[0] != '\0',
                 fuzz::PrintHex("text", text));
    } else if (action.kind == kAlterRenameColumn) {
      RenameColumnRecord rename{};
      FUZZ_CHECK(fuzz::LoadArenaRecord(arena, action.detail, rename), fuzz::PrintHex("text", text));
      FUZZ_CHECK(rename.column_name[0] != '\0' && rename.new_name[0] != '\0', fuzz::PrintHex("text", text));
    } else {
      CheckIndex(arena, action.detail, text);
    }
    previous = at;
    at = action.next;
  }
}

// A chain of column clauses (with key clauses, CHECK clauses and table
// options beside them) reads back whole, but for a key over a JSON path,
// and applies to a table of three columns and two keys without failing
// other than with a refusal.
void CheckColumnStatement(const CServiceBson& arena, const DdlObjectRecord& head, std::string_view text) {
  AlterColumnStatement statement;
  const int32_t read = ReadAlterColumnStatement(arena, head.detail, &statement);
  FUZZ_CHECK(read == kOk || read == kUnderDevelopment, fuzz::PrintHex("text", text));
  if (read != kOk) return;
  CopiedTable table;
  for (const char* name : {"a", "b", "c"}) {
    CopiedColumn column;
    column.name = column.source = name;
    column.type = "int";
    column.default_value = "NULL";
    table.columns.push_back(column);
  }
  CopiedKey primary;
  primary.kind = "PRIMARY KEY";
  primary.name = "PRIMARY";
  primary.parts.push_back(CopiedKeyPart{"a", "", false, {}});
  table.keys.push_back(primary);
  CopiedKey key;
  key.kind = "KEY";
  key.name = "k";
  key.parts.push_back(CopiedKeyPart{"b", "", false, {}});
  table.keys.push_back(key);
  std::string named;
  const int32_t rc = ApplyAlterClauses(statement.clauses, table, &named);
  FUZZ_CHECK(rc == kOk || rc == kUnknownColumn || rc == kUnderDevelopment || rc == kDropColumnNotFound ||
                 rc == kRenameIndexNotFound || rc == kIndexFieldNotFound || rc == kConstraintNotFound ||
                 rc == kCheckDuplicateName || rc == kColumnUsedByCheck,
             fuzz::PrintHex("text", text));
  // A dropped column leaves its keys: none is left without a column.
  for (const CopiedKey& kept : table.keys) FUZZ_CHECK(rc != kOk || !kept.parts.empty(), fuzz::PrintHex("text", text));
  FUZZ_CHECK(!CreateTableText(table, "db", "t2").empty() && !CopyRowsText(table, "db", "t", "t2").empty(),
             fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string text = std::string((flags & 2) ? "ALTER TABLE t " : "") + std::string(input.Rest());
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.alter = AlterWith;
  FuzzParseSession session((flags & 1) ? 0x8u : 0u, 33, 3);

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.parsers = &parsers;
  KeywordID first = 0;
  const int32_t rc = fuzz::ParseUnchangedCopy(parser, arena, text, session, &first);
  FUZZ_CHECK(rc >= 0, fuzz::PrintHex("text", text));
  if (rc != 0 || parser.Head() == nullptr) return 0;
  const uint32_t record = LoadRecord<uint32_t>(parser.Head() + offsetof(StatementHeadRecord, first_record));
  if (record == 0) return 0;
  DdlObjectRecord head{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, record, head), fuzz::PrintHex("text", text));
  // Only an ALTER statement's first record is the chain's head (a USE or a
  // SET may begin with the same bytes).
  if (first != keyword::kAlter) return 0;
  if (head.alter_kind == kDdlGroupTable || head.alter_kind == kDdlGroupObject) CheckChain(arena, head, text);
  if (head.alter_kind == kDdlGroupTable && head.alter_sub_kind == kDdlActionAlterColumns) {
    CheckColumnStatement(arena, head, text);
  }
  // A statement whose clauses change nothing reads back as such, naming
  // its table, for the server to check the table and answer its notes.
  const uint8_t statement_class = parser.Head()[offsetof(StatementHeadRecord, statement_class)];
  if (head.alter_kind == kDdlGroupTable && statement_class == static_cast<uint8_t>(StatementClass::kNothing)) {
    UnchangedAlter unchanged;
    FUZZ_CHECK(ReadUnchangedAlter(arena, head.detail, &unchanged) == kOk && !unchanged.table.empty(),
               fuzz::PrintHex("text", text));
  }
  return 0;
}
