// CREATE TABLE text through the statement entry and the CREATE parser, with
// the one-node stand-in clauses or the built-in ones. Input: a flag byte
// (bit 0 the built-in clauses, bit 1 the text is a body's inside, wrapped
// as CREATE TABLE t (...), bit 2 ANSI quotes), then the text.
//
// Invariants:
//  - every parse ends with a result code and the arena's relative base at 0;
//  - the caller's text is only read (an exact heap copy without a NUL);
//  - a statement that parses has a chain of exactly as many columns as its
//    count says, numbered 1, 2, ... in order, and a key chain that ends.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/ddl_parser/stand_in_clauses.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

const DdlClauses* g_clauses = nullptr;
int32_t CreateWith(ServerSqlParser& parser, const StatementCall& call) {
  return ParseCreateStatementWith(parser, call, *g_clauses, nullptr);
}

template <typename R>
R Read(const CServiceBson& arena, uint32_t handle) {
  const uint8_t* place = arena.ConvertOffset2Addr(handle);
  FUZZ_CHECK(place != nullptr);
  return LoadRecord<R>(place);
}

void CheckRecords(const ServerSqlParser& parser, const CServiceBson& arena, std::string_view text) {
  const uint32_t first = LoadRecord<uint32_t>(parser.Head() + offsetof(StatementHeadRecord, first_record));
  const auto create = Read<CreateRecord>(arena, first);
  if (create.kind != kCreateKindTable) return;  // CREATE of another kind
  const auto table = Read<CreateTableRecord>(arena, create.definition);
  uint32_t count = 0;
  for (uint32_t h = table.first_column; h != 0; ++count) {
    FUZZ_CHECK(count < 256, fuzz::PrintHex("text", text));
    const auto column = Read<ColumnDefinition>(arena, h);
    FUZZ_CHECK(column.number == count + 1, fuzz::PrintHex("text", text));
    h = column.next;
  }
  FUZZ_CHECK(count == table.column_count || table.like != 0 || table.as_select != 0, fuzz::PrintHex("text", text));
  uint32_t keys = 0;
  for (uint32_t h = table.first_key; h != 0; ++keys) {
    FUZZ_CHECK(keys < 100000, fuzz::PrintHex("text", text));
    h = Read<ObjectKeyRecord>(arena, h).next;
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view rest = input.Rest();
  const std::string text = (flags & 2) ? "CREATE TABLE t (" + std::string(rest) + ")" : std::string(rest);
  static const DdlClauses standIn = testing::StandInClauses();
  g_clauses = (flags & 1) ? &BuiltInDdlClauses() : &standIn;
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.create = CreateWith;
  FuzzParseSession session((flags & 4) ? 0x8u : 0u, 33, 3);

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.parsers = &parsers;
  KeywordID first = 0;
  const int32_t rc = fuzz::ParseUnchangedCopy(parser, arena, text, session, &first);
  if (rc == 0 && first == 105 && parser.Head() != nullptr) CheckRecords(parser, arena, text);
  return 0;
}
