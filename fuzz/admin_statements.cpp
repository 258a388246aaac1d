// LOCK TABLES, RENAME TABLE, TRUNCATE and the table maintenance statements
// (ANALYZE, CHECK, OPTIMIZE, REPAIR, CHECKSUM TABLE) through the
// statement entry, and RENAME of one object. Input: a selector byte (bits
// 0-2 and 4: which statement's words go in front of the text; bit 3 ANSI
// quotes), then the text.
//
// Invariants:
//  - every parse ends with a result code (never -1); the caller's text is
//    only read;
//  - a parsed LOCK TABLES list runs backward through the arena (each item
//    names the one written before it) and a RENAME chain forward, both end,
//    every database name and alias in them is NUL-terminated in its field
//    and every table name NUL-padded (a 64-byte one fills its field), every
//    lock kind is READ or WRITE and every rename has a new name;
//  - a parsed ANALYZE names at most its limit of tables, all inside the
//    arena with terminated database names and padded table names.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "core/session/analyze_records.h"
#include "core/session/ddl_records.h"
#include "core/session/lock_table_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/records/ddl_statement_records.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

constexpr const char* kFronts[] = {"LOCK TABLES ",    "RENAME TABLE ",  "TRUNCATE ",      "ANALYZE TABLE ",
                                   "CHECK TABLE ",    "OPTIMIZE TABLE ", "REPAIR TABLE ", "CHECKSUM TABLE ",
                                   "RENAME ",         "RENAME OBJECT "};
constexpr uint32_t kLongestList = 100000;

using fuzz::PaddedName;
using fuzz::Terminated;

void CheckLockItems(const CServiceBson& arena, uint32_t first, std::string_view text) {
  uint32_t count = 0;
  for (uint32_t at = first; at != 0; ++count) {
    FUZZ_CHECK(count < kLongestList, fuzz::PrintHex("text", text));
    LockTableItem item{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, at, item), fuzz::PrintHex("text", text));
    FUZZ_CHECK(item.kind == kLockTableRead || item.kind == kLockTableWrite, fuzz::PrintHex("text", text));
    FUZZ_CHECK(PaddedName(item.database) && PaddedName(item.table) && PaddedName(item.alias),
               fuzz::PrintHex("text", text));
    FUZZ_CHECK(item.next < at, fuzz::PrintHex("text", text));  // the item of the table written before
    at = item.next;
  }
}

void CheckRenames(const CServiceBson& arena, uint32_t first, std::string_view text) {
  DdlObjectRecord head{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, first, head), fuzz::PrintHex("text", text));
  const bool object = head.alter_kind == kDdlGroupObject;
  if ((head.alter_kind != kDdlGroupTable && !object) || head.alter_sub_kind != kAlterRenameTable) return;
  FUZZ_CHECK(head.detail != 0, fuzz::PrintHex("text", text));
  for (uint32_t at = head.detail, previous = 0; at != 0;) {
    FUZZ_CHECK(at > previous, fuzz::PrintHex("text", text));
    AlterAction action{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, at, action), fuzz::PrintHex("text", text));
    FUZZ_CHECK(action.kind == kAlterRenameTable && PaddedName(action.schema_name) && PaddedName(action.table_name) &&
                   PaddedName(action.new_schema_name) && PaddedName(action.new_table_name) &&
                   action.new_table_name[0] != '\0',
               fuzz::PrintHex("text", text));
    // An object's rename is one pair of whole names.
    FUZZ_CHECK(!object || (action.next == 0 && action.table_name[0] != '\0' && action.schema_name[0] == '\0'),
               fuzz::PrintHex("text", text));
    previous = at;
    at = action.next;
  }
}

void CheckAnalyze(const CServiceBson& arena, uint32_t first, std::string_view text) {
  AnalyzeRecord record{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, first, record), fuzz::PrintHex("text", text));
  FUZZ_CHECK(record.count >= 1 && record.count <= kAnalyzeTableLimit, fuzz::PrintHex("text", text));
  FUZZ_CHECK(record.operation <= static_cast<uint8_t>(TableMaintenance::kChecksum) &&
                 (record.options & ~(kMaintenanceQuick | kMaintenanceExtended | kMaintenanceOther)) == 0,
             fuzz::PrintHex("text", text));
  for (uint32_t k = 0; k < record.count; ++k) {
    AnalyzeTableName name{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, record.tables + k * static_cast<uint32_t>(sizeof name), name), fuzz::PrintHex("text", text));
    FUZZ_CHECK(PaddedName(name.database) && PaddedName(name.table) && name.table[0] != '\0',
               fuzz::PrintHex("text", text));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const size_t front = ((selector & 7u) | ((selector >> 1) & 8u)) % std::size(kFronts);
  const std::string text = std::string(kFronts[front]) + std::string(input.Rest());
  const StatementParsers parsers = BuiltInStatementParsers();
  FuzzParseSession session((selector & 8) ? 0x8u : 0u, 33, 3);

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.parsers = &parsers;
  KeywordID first_word = 0;
  const int32_t rc = fuzz::ParseUnchangedCopy(parser, arena, text, session, &first_word);
  FUZZ_CHECK(rc >= 0, fuzz::PrintHex("text", text));
  if (rc != 0 || parser.Head() == nullptr) return 0;
  const StatementHeadRecord head = LoadRecord<StatementHeadRecord>(parser.Head());
  if (head.first_record == 0) return 0;
  switch (static_cast<StatementClass>(head.statement_class)) {
    case StatementClass::kLockTables: CheckLockItems(arena, head.first_record, text); break;
    case StatementClass::kAdministration: CheckRenames(arena, head.first_record, text); break;
    case StatementClass::kAnalyze: CheckAnalyze(arena, head.first_record, text); break;
    default: break;
  }
  return 0;
}
