// CREATE, DROP and ALTER text through the statement entry and their
// dispatchers (index definitions and options, sequences, graph objects,
// DROP lists and forms, TRUNCATE), and a DROP NODE column list. Input: a flag byte
// (bits 0-1: 0 the text as it is, 1 "CREATE " before it, 2 "DROP ", 3
// "ALTER "; bit 2 kind parsers that accept and step over column lists;
// bit 3 ANSI quotes; bit 4 the text's words as a column-name list), then
// the text.
//
// Invariants:
//  - every parse ends with a result code (never -1) and the arena's
//    relative base at 0; the caller's text is only read;
//  - a parsed DROP's or TRUNCATE's record chain ends, and every qualifier in
//    it is NUL-terminated within its field and every name NUL-padded (a
//    64-byte table name fills its field);
//  - a parsed statement's first record is inside the arena;
//  - a parsed CREATE VIEW's name is NUL-padded in its field, its SELECT lies
//    inside its copy of the text, and its column names inside the arena.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse/keyword_ids.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/front/alter_dispatch.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/drop_statement.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/ddl_parser/stand_in_clauses.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

// Kind parsers that accept every kind and step over a parenthesized
// column list, so that the dispatchers' own steps after them run.
class AcceptingKinds final : public CreateTableKinds {
 public:
  AcceptingKinds() : CreateTableKinds(clauses_, nullptr) {}
  int32_t ObjectColumns(ServerSqlParser&, TokenList& words, uint32_t, int32_t first, int32_t& end) override {
    int32_t depth = 0;
    for (int32_t i = first; i < end; ++i) {
      if (words.lengths[i] == 1 && words.words[i][0] == '(') ++depth;
      if (words.lengths[i] == 1 && words.words[i][0] == ')' && --depth == 0) {
        end = i;
        return 0;
      }
    }
    return 504;
  }
  int32_t CreateView(ServerSqlParser&, TokenList&, int32_t, int32_t, bool) override { return 0; }
  int32_t AlterTable(ServerSqlParser&, TokenList&, uint32_t) override { return 0; }
  int32_t AlterTablespace(ServerSqlParser&, TokenList& words, uint32_t) override { return words.count > 3 ? -1 : 0; }

 private:
  DdlClauses clauses_ = testing::StandInClauses();
};

DdlKindParsers* g_kinds = nullptr;
int32_t CreateWith(ServerSqlParser& parser, const StatementCall& call) {
  return ParseCreateWith(parser, call, *g_kinds);
}
int32_t AlterWith(ServerSqlParser& parser, const StatementCall& call) { return ParseAlterWith(parser, call, *g_kinds); }

void CheckDrop(const CServiceBson& arena, uint32_t first, std::string_view text) {
  uint32_t count = 0;
  for (uint32_t h = first; h != 0; ++count) {
    FUZZ_CHECK(count < 100000, fuzz::PrintHex("text", text));
    const uint8_t* place = arena.ConvertOffset2Addr(h);
    FUZZ_CHECK(place != nullptr, fuzz::PrintHex("text", text));
    const auto record = LoadRecord<DropRecord>(place);
    if (record.kind == 0) return;  // DROP INDEX and TABLESPACE leave it unused
    FUZZ_CHECK(fuzz::PaddedName(record.name), fuzz::PrintHex("text", text));
    FUZZ_CHECK(fuzz::PaddedName(record.qualifier), fuzz::PrintHex("text", text));
    h = record.next;
  }
}

void ColumnList(ServerSqlParser& parser, CServiceBson& arena, const std::string& text) {
  std::string copy = text;
  char* words = copy.data();
  int32_t shared = 1;
  TokenList list;
  if (parser.SplitWords(&words, static_cast<int32_t>(copy.size()), &shared, 0, list) != 0) return;
  uint8_t* place = nullptr;
  uint32_t owner = 0;
  if (AllocRecord(arena, 160, place, owner) != 0) return;
  const int32_t rc = ParseDropColumnList(parser, list, owner, 0, list.count);
  FUZZ_CHECK(rc >= 0, fuzz::PrintHex("text", text));
}

void CheckView(const CServiceBson& arena, uint32_t first, std::string_view text) {
  const auto create = LoadRecord<CreateRecord>(arena.ConvertOffset2Addr(first));
  if (create.kind != kCreateKindView) return;
  const uint8_t* place = arena.ConvertOffset2Addr(create.definition);
  FUZZ_CHECK(place != nullptr, fuzz::PrintHex("text", text));
  const auto view = LoadRecord<CreateViewRecord>(place);
  FUZZ_CHECK(fuzz::PaddedName(view.name), fuzz::PrintHex("text", text));
  FUZZ_CHECK(size_t{view.select_offset} + view.select_length <= view.text_length, fuzz::PrintHex("text", text));
  FUZZ_CHECK(arena.ConvertOffset2Addr(view.text + view.text_length) != nullptr, fuzz::PrintHex("text", text));
  if (view.column_count != 0) {
    const uint32_t last = view.column_names + view.column_count * kViewColumnNameRoom - 1;
    FUZZ_CHECK(arena.ConvertOffset2Addr(last) != nullptr, fuzz::PrintHex("text", text));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  static const char* const kPrefixes[] = {"", "CREATE ", "DROP ", "ALTER "};
  const std::string text = kPrefixes[flags & 3] + std::string(input.Rest());
  static AcceptingKinds accepting;
  g_kinds = (flags & 4) ? static_cast<DdlKindParsers*>(&accepting) : &BuiltInDdlKindParsers();
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.create = CreateWith;
  parsers.alter = AlterWith;
  FuzzParseSession session((flags & 8) ? 0x8u : 0u, 33, 3);

  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.parsers = &parsers;
  KeywordID first = 0;
  const int32_t rc = fuzz::ParseUnchangedCopy(parser, arena, text, session, &first);
  if (rc == 0 && parser.Head() != nullptr) {
    const uint32_t record = LoadRecord<uint32_t>(parser.Head() + offsetof(StatementHeadRecord, first_record));
    FUZZ_CHECK(record == 0 || arena.ConvertOffset2Addr(record) != nullptr, fuzz::PrintHex("text", text));
    if ((first == 106 || first == keyword::kTruncate) && record != 0) CheckDrop(arena, record, text);
    if (first == keyword::kCreate && record != 0) CheckView(arena, record, text);
  }
  if (flags & 16) ColumnList(parser, arena, std::string(input.Rest()));
  return 0;
}
