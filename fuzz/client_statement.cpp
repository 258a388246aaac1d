// Any text through the client library's SQL parser. Input: the statement
// text.
//
// Invariants:
//  - the parse ends with a result code and never writes the caller's text;
//  - an accepted document is inside its data area: its lengths agree, its
//    text lies at 88 with its NUL, and every handle it holds (the first
//    record, the links of a drop list, the detail of an object record)
//    names a whole record inside the data area; a query's blocks, their
//    set-operation links, clauses, select items and table references, and
//    the table-slot array lie inside it too;
//    a WITH clause's lists and items in the head's option chain lie inside
//    it too;
//  - when the server's parser, in the client's dialect (ANSI quotes, no
//    backslash escapes), cuts the text into the same words and accepts it
//    too, both documents are equal but for head byte 62. A text that
//    names NATURAL is parsed by both over the same known tables' columns.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "client/parser/parse_sql.h"
#include "core/parse/keyword_table.h"
#include "core/session/ddl_records.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/sql_mode.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "support/client_words.h"
#include "support/fuzz_check.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"
#include "tests/client_parser/known_tables.h"

namespace trelun {
namespace {

constexpr uint8_t kDatabase = 3;
constexpr uint32_t kLongestList = 1'000'000;

using fuzz::PrintHex;

// The handle names `size` bytes inside a data area of `length` bytes.
bool Inside(uint32_t handle, uint32_t size, uint32_t length) {
  return handle != 0 && uint64_t{handle} + size <= length;
}

// A query's chain of blocks and what each block names.
void CheckQuery(const uint8_t* head, uint32_t length, std::string_view text) {
  const auto h = LoadRecord<StatementHeadRecord>(head);
  if (h.table_slot_count > 0) {
    FUZZ_CHECK(Inside(h.table_slots, h.table_slot_count * uint32_t{sizeof(StatementTableSlot)}, length),
               PrintHex("text", text));
  }
  uint32_t blocks = 0;
  for (uint32_t at = h.first_record; at != 0; ++blocks) {
    FUZZ_CHECK(blocks < kLongestList && Inside(at, sizeof(QueryBlock), length), PrintHex("text", text));
    const auto block = LoadRecord<QueryBlock>(head + at);
    FUZZ_CHECK(Inside(block.clauses, sizeof(BlockClauses), length), PrintHex("text", text));
    uint32_t items = 0;
    for (uint32_t item = block.first_select_item; item != 0; ++items) {
      FUZZ_CHECK(items < block.select_count && Inside(item, sizeof(SelectItem), length), PrintHex("text", text));
      item = LoadRecord<SelectItem>(head + item).next;
    }
    FUZZ_CHECK(items == block.select_count, PrintHex("text", text));
    uint32_t refs = 0;
    for (uint32_t ref = block.first_table_ref; ref != 0; ++refs) {
      FUZZ_CHECK(refs < block.from_count && Inside(ref, sizeof(TableRef), length), PrintHex("text", text));
      ref = LoadRecord<TableRef>(head + ref).next;
    }
    FUZZ_CHECK(refs == block.from_count, PrintHex("text", text));
    if (block.set_link == 0) break;
    FUZZ_CHECK(Inside(block.set_link, sizeof(SetOperationLink), length), PrintHex("text", text));
    at = LoadRecord<SetOperationLink>(head + block.set_link).right;
    FUZZ_CHECK(at != 0, PrintHex("text", text));
  }
}

// The WITH clauses of the head's option chain.
void CheckWithClauses(const uint8_t* head, uint32_t length, std::string_view text) {
  uint32_t nodes = 0;
  for (uint32_t at = LoadRecord<StatementHeadRecord>(head).option_chain; at != 0; ++nodes) {
    FUZZ_CHECK(nodes < kLongestList && Inside(at, sizeof(StatementOptionNode), length), PrintHex("text", text));
    const auto node = LoadRecord<StatementOptionNode>(head + at);
    FUZZ_CHECK(node.kind == kOptionWith && Inside(node.data, sizeof(WithList), length), PrintHex("text", text));
    const auto list = LoadRecord<WithList>(head + node.data);
    uint32_t items = 0;
    for (uint32_t item = list.newest; item != 0; ++items) {
      FUZZ_CHECK(items < list.count && Inside(item, sizeof(CteItem), length), PrintHex("text", text));
      const auto c = LoadRecord<CteItem>(head + item);
      FUZZ_CHECK(Inside(c.anchor, sizeof(QueryBlock), length), PrintHex("text", text));
      item = c.previous;
    }
    FUZZ_CHECK(items == list.count, PrintHex("text", text));
    at = node.next;
  }
}

bool NamesNatural(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper.find("NATURAL") != std::string::npos;
}

void CheckDocument(const uint8_t* head, std::string_view text) {
  const auto h = LoadRecord<StatementHeadRecord>(head);
  const uint32_t length = h.data_end;
  FUZZ_CHECK(h.data_end_copy == length && h.total_length == length, PrintHex("text", text));
  FUZZ_CHECK(h.text_offset == 88 && length > 88, PrintHex("text", text));
  FUZZ_CHECK(std::memchr(head + 88, '\0', length - 88) != nullptr, PrintHex("text", text));
  FUZZ_CHECK(h.server_parsed == 0, PrintHex("text", text));
  if (h.first_record == 0) return;
  const auto kind = static_cast<StatementClass>(h.statement_class);
  if (kind == StatementClass::kDrop) {
    uint32_t count = 0;
    for (uint32_t at = h.first_record; at != 0; ++count) {
      FUZZ_CHECK(count < kLongestList && Inside(at, sizeof(DropRecord), length), PrintHex("text", text));
      const auto item = LoadRecord<DropRecord>(head + at);
      FUZZ_CHECK(item.next == 0 || item.next > at, PrintHex("text", text));
      at = item.next;
    }
  } else if (kind == StatementClass::kAdministration) {
    FUZZ_CHECK(Inside(h.first_record, sizeof(ObjectNameRecord), length), PrintHex("text", text));
    const auto object = LoadRecord<ObjectNameRecord>(head + h.first_record);
    FUZZ_CHECK(object.detail == 0 || Inside(object.detail, sizeof(IndexDefinition), length), PrintHex("text", text));
  } else if (kind == StatementClass::kSelect) {
    CheckQuery(head, length, text);
    CheckWithClauses(head, length, text);
  } else {
    FUZZ_CHECK(Inside(h.first_record, 64, length), PrintHex("text", text));
  }
}

void CompareWithServer(const uint8_t* head, std::string_view text) {
  if (!fuzz::SameClientWords(text, kDatabase)) return;
  CServiceBson arena;
  ServerSqlParser server;
  FuzzParseSession session(sql_mode::kAnsiQuotes | sql_mode::kNoBackslashEscapes, 33, kDatabase);
  if (!fuzz::AttachFuzzArena(arena)) return;
  server.arena = &arena;
  server.keywordBlock = GetKeywordTable();
  static const testing::KnownObjects objects;
  if (NamesNatural(text)) server.tableObjects = &objects;
  const std::string copy(text);
  KeywordID first = 0;
  if (server.ParseStatement(copy.c_str(), static_cast<int32_t>(copy.size()), &first, &session) != 0) return;
  const uint8_t* theirs = server.Head();
  FUZZ_CHECK(theirs != nullptr, PrintHex("text", text));
  const uint32_t length = LoadRecord<StatementHeadRecord>(head).data_end;
  FUZZ_CHECK(LoadRecord<StatementHeadRecord>(theirs).data_end == length, PrintHex("text", text));
  const size_t mark = offsetof(StatementHeadRecord, server_parsed);
  FUZZ_CHECK(std::memcmp(head, theirs, mark) == 0 && std::memcmp(head + mark + 1, theirs + mark + 1, length - mark - 1) == 0,
             PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string original = text;
  client::ClientSqlParser parser;
  static const testing::KnownColumns columns;
  if (NamesNatural(text)) parser.SetColumnSource(&columns);
  uint8_t* head = nullptr;
  const int32_t rc = parser.ParseStatement(text.data(), text.size(), head, 0, 0, kDatabase);
  FUZZ_CHECK(text == original, fuzz::PrintHex("text", text));
  if (rc != 0) {
    FUZZ_CHECK(head == nullptr, fuzz::PrintHex("text", text));
    return 0;
  }
  FUZZ_CHECK(head != nullptr, fuzz::PrintHex("text", text));
  CheckDocument(head, text);
  CompareWithServer(head, text);
  return 0;
}
