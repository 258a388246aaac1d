// The words after FOREIGN KEY (flag bit 0 clear) or after REFERENCES (bit
// 0 set) as the key parser reads them, over a table of columns a and b;
// bit 1: ANSI quotes, bit 2: the ALTER TABLE form (no column lookup, the
// index named after the constraint). Input: the flag byte, then the text.
//
// Invariants:
//  - every parse ends with a result code; the caller's text is only read;
//  - a parsed key has 1 to 8 columns, each with the number of a or b (0
//    in the ALTER form) and a definition record only where it has one;
//  - its referenced table lies in the arena, with at most 8 columns, a
//    table name that is not empty, actions 0 to 3 and `next` in the words.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/session/foreign_key_records.h"
#include "core/session/service_bson.h"
#include "server/sql/ddl_parser/foreign_key_clause.h"
#include "server/sql/front/parse_sql.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

class TwoColumns final : public ForeignKeyColumns {
 public:
  bool Find(const char* name, uint8_t& number, uint32_t& definition) const override {
    if (std::strcmp(name, "a") == 0 || std::strcmp(name, "A") == 0) number = 1;
    else if (std::strcmp(name, "b") == 0 || std::strcmp(name, "B") == 0) number = 2;
    else return false;
    definition = 0;
    return true;
  }
};

void CheckReferenced(const CServiceBson& arena, uint32_t handle, std::string_view text) {
  ReferencedTableRecord table{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, handle, table), fuzz::PrintHex("text", text));
  FUZZ_CHECK(table.column_count <= 8 && table.table_name[0] != '\0', fuzz::PrintHex("text", text));
  FUZZ_CHECK(table.delete_action <= kReferenceNoAction && table.update_action <= kReferenceNoAction,
             fuzz::PrintHex("text", text));
  for (uint32_t k = 0; k < table.column_count; ++k) {
    ReferencedColumn column{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, ReferencedColumnAt(handle, k), column), fuzz::PrintHex("text", text));
    FUZZ_CHECK(column.name[0] != '\0', fuzz::PrintHex("text", text));
  }
}

void CheckKey(const CServiceBson& arena, uint32_t handle, bool alter, std::string_view text) {
  ForeignKeyRecord key{};
  FUZZ_CHECK(fuzz::LoadArenaRecord(arena, handle, key), fuzz::PrintHex("text", text));
  FUZZ_CHECK(key.column_count >= 1 && key.column_count <= 8 && key.next == 0, fuzz::PrintHex("text", text));
  for (uint32_t k = 0; k < key.column_count; ++k) {
    ForeignKeyColumn column{};
    FUZZ_CHECK(fuzz::LoadArenaRecord(arena, ForeignKeyColumnAt(handle, k), column), fuzz::PrintHex("text", text));
    FUZZ_CHECK(alter ? column.number == 0 : (column.number == 1 || column.number == 2), fuzz::PrintHex("text", text));
    FUZZ_CHECK(column.definition == 0, fuzz::PrintHex("text", text));
  }
  CheckReferenced(arena, key.referenced_table, text);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view text = input.Rest();
  FuzzParseSession session((flags & 2) ? 0x8u : 0u, 33, 3);
  CServiceBson arena;
  ServerSqlParser parser;
  // The statement head first, as in every statement: no record has the handle 0.
  if (!fuzz::StartExpressionArena(arena, parser)) return 0;
  parser.session = &session;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list)) return 0;
  const std::string before(copy.get(), text.size());
  const DdlTokens tokens(parser, list);
  const TwoColumns columns;
  const bool alter = (flags & 4) != 0;
  ForeignKeyClauseCall call;
  call.constraint_name = "fk";
  call.columns = alter ? nullptr : &columns;
  call.unknown_column = 807;
  call.index_from_constraint = alter;
  uint32_t record = 0;
  int32_t next = 0;
  const bool reference = (flags & 1) != 0;
  const int32_t rc = reference ? ParseReferenceClause(tokens, arena, call, 0, list.count, record, next)
                               : ParseForeignKeyClause(tokens, arena, call, 0, list.count, record, next);
  FUZZ_CHECK(rc >= 0, fuzz::PrintHex("text", text));
  if (rc == 0) {
    FUZZ_CHECK(next >= 0 && next <= list.count, fuzz::PrintHex("text", text));
    if (reference) {
      CheckReferenced(arena, record, text);
    } else {
      CheckKey(arena, record, alter, text);
    }
  }
  return 0;
}
