// SQL text through the word splitter, the token ids, the statement entry
// and the password masking, under every quote mode and character set.
// Input: a flag byte (bit 0 ANSI quotes, bit 1 no backslash escapes, bit 2
// a gbk connection), then the statement text.
//
// Invariants:
//  - the caller's text is only read, and nothing reads past it (an exact
//    heap copy without a NUL);
//  - every word lies inside the text and is NUL-terminated at its length;
//  - a statement that parses has a head whose text offset is 88 and whose
//    text copy is the trimmed statement;
//  - masking changes nothing in a text that names no password;
//  - a parsed document dumps through the statement printer without a
//    refused handle, and a parse that succeeds leaves no query level open;
//  - a refused statement names its fault inside the text, and a MySQL
//    client's quote of it is whole characters from there, 80 at most;
//  - PREPARE's and EXECUTE's records hold whole names, texts and
//    variable lists;
//  - a session or system statement that parses dumps without a handle
//    outside its document, and the dump reads nothing past it (an exact
//    heap copy); the clear text of SET PASSWORD is gone once it is wiped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"
#include "core/parse/keyword_ids.h"
#include "core/session/prepared_statement_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "server/protocol/mysql/syntax_error.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/mask_passwords.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/records/ddl_statement_records.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

bool NamesAPassword(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return upper.find("IDENTIFIED") != std::string::npos || upper.find("PASSWORD") != std::string::npos;
}

// A refused statement names its fault inside the text, and the quote a
// MySQL client gets is whole characters of the text from there, at most 80.
void CheckSyntaxErrorPlace(const ServerSqlParser& parser, std::string_view text) {
  FUZZ_CHECK(parser.errorOffset >= -1 && parser.errorOffset <= static_cast<int64_t>(text.size()),
             fuzz::PrintHex("text", text));
  const mysql::SyntaxErrorPlace place = mysql::SyntaxErrorPlaceOf(text, parser.errorOffset);
  const size_t from = parser.errorOffset < 0 ? 0 : static_cast<size_t>(parser.errorOffset);
  FUZZ_CHECK(place.near.data() == text.data() + from || place.near.empty(), fuzz::PrintHex("text", text));
  FUZZ_CHECK(place.near.size() <= text.size() - from, fuzz::PrintHex("text", text));
  size_t characters = 0;
  for (const char c : place.near) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  FUZZ_CHECK(characters <= mysql::kSyntaxErrorNearCharacters, fuzz::PrintHex("text", text));
  FUZZ_CHECK(place.line >= 1 && place.line <= text.size() + 1, fuzz::PrintHex("text", text));
}

void CheckWords(ServerSqlParser& parser, const char* text, size_t size) {
  char* p = const_cast<char*>(text);
  int32_t shared = 1;
  TokenList list;
  if (parser.SplitWords(&p, static_cast<int32_t>(size), &shared, 0, list) != 0) return;
  for (int32_t i = 0; i < list.count; ++i) {
    FUZZ_CHECK(list.offsets[i] >= 0 && static_cast<size_t>(list.offsets[i]) < size);
    FUZZ_CHECK(list.lengths[i] >= 0 && list.words[i][list.lengths[i]] == '\0');
    (void)parser.GetTokenID(list, i);
    char name[ServerSqlParser::kNameBufferSize];
    (void)parser.GetNameToken(list.words[i], list.lengths[i], name);
    FUZZ_CHECK(std::memchr(name, '\0', sizeof name) != nullptr);
    char upper[ServerSqlParser::kUpperNameBufferSize];
    int32_t length = 0;
    if (parser.GetUpperName(list.words[i], list.lengths[i], upper, length) == 0) {
      FUZZ_CHECK(length >= 1 && length <= static_cast<int32_t>(sizeof upper) && upper[length - 1] == '\0');
    }
    char literal[16];
    (void)parser.CopyStringLiteral(list.words[i], list.lengths[i], literal, sizeof literal);
  }
}

// The statements whose records the printer knows whole (PREPARE's and
// EXECUTE's it finds by the text's first word, which a leading comment
// hides, so they are left out).
bool IsSessionStatement(KeywordID id) {
  switch (id) {
    case keyword::kSet: case keyword::kBegin: case keyword::kStart: case keyword::kCommit: case keyword::kRollback:
    case keyword::kSavepoint: case keyword::kRelease: case keyword::kUse:
      return true;
    default:
      return false;
  }
}

// Statements whose every record kind the printer knows.
bool IsRowStatement(KeywordID id) {
  return id == keyword::kInsert || id == keyword::kReplace || id == keyword::kUpdate || id == keyword::kDelete;
}

void CheckDocument(const ServerSqlParser& parser, KeywordID first, std::string_view text) {
  const uint8_t* head = parser.Head();
  if (head == nullptr) return;
  const auto record = LoadRecord<StatementHeadRecord>(head);
  if (record.data_end == 0) return;  // a statement that closes no document (an empty one)
  FUZZ_CHECK(record.data_end >= sizeof(StatementHeadRecord) && record.data_end <= 0x400000,
             fuzz::PrintHex("text", text));
  const std::vector<uint8_t> document(head, head + record.data_end);
  std::string dump;
  const int32_t printed = StatementPrinter::Print(document, dump);
  FUZZ_CHECK(printed == kOk || printed == kUnderDevelopment,
             fuzz::PrintHex("text", text); std::fprintf(stderr, "%s", dump.c_str()));
  if (IsSessionStatement(first) || IsRowStatement(first)) {
    FUZZ_CHECK(printed == kOk, fuzz::PrintHex("text", text); std::fprintf(stderr, "%s", dump.c_str()));
  }
}

// After the wipe, a SET PASSWORD record keeps no byte of the clear text.
void CheckPasswordWiped(const CServiceBson& arena, const ServerSqlParser& parser, std::string_view text) {
  const auto head = LoadRecord<StatementHeadRecord>(parser.Head());
  if (head.statement_class != static_cast<uint8_t>(StatementClass::kAdministration) || head.first_record == 0) return;
  const uint8_t* alterBytes = arena.ConvertOffset2Addr(head.first_record);
  if (alterBytes == nullptr) return;
  const auto alter = LoadRecord<DdlObjectRecord>(alterBytes);
  if (alter.alter_kind != kAdminGroupUser || alter.alter_sub_kind != kUserActionSetPassword) return;
  const auto record = LoadRecord<SetPasswordRecord>(arena.ConvertOffset2Addr(alter.detail));
  FUZZ_CHECK(record.password_head[0] == 0, fuzz::PrintHex("text", text));
  const uint8_t* secret = arena.ConvertOffset2Addr(record.password);
  FUZZ_CHECK(secret != nullptr && secret[0] == 0, fuzz::PrintHex("text", text));
}

// PREPARE's and EXECUTE's records, as the query handler reads them: a
// name that ends within its field, a text of its recorded length and a
// NUL, variable names that fill their item exactly.
void CheckPreparedRecords(const CServiceBson& arena, const ServerSqlParser& parser, const ParseSessionView& session,
                          KeywordID first, std::string_view text) {
  if (first != keyword::kPrepare && first != keyword::kExecute) return;
  const auto head = LoadRecord<StatementHeadRecord>(parser.Head());
  const uint8_t* place = arena.ConvertOffset2Addr(head.first_record);
  FUZZ_CHECK(head.first_record != 0 && place != nullptr, fuzz::PrintHex("text", text));
  if (first == keyword::kPrepare) {
    const auto record = LoadRecord<SqlPrepareRecord>(place);
    FUZZ_CHECK(std::memchr(record.name, 0, sizeof record.name) != nullptr && record.name[0] != 0,
               fuzz::PrintHex("text", text));
    const auto* stored = reinterpret_cast<const char*>(arena.ConvertOffset2Addr(record.text));
    // The text is the literal's inner text or the variable's.
    std::string_view variable;
    (void)session.UserVariableText("V", variable);
    FUZZ_CHECK(stored != nullptr && record.text_length <= std::max(text.size(), variable.size()) &&
                   stored[record.text_length] == 0,
               fuzz::PrintHex("text", text));
    return;
  }
  const auto record = LoadRecord<SqlExecuteRecord>(place);
  FUZZ_CHECK(std::memchr(record.name, 0, sizeof record.name) != nullptr && record.name[0] != 0,
             fuzz::PrintHex("text", text));
  if (record.variable_count == 0) return;
  const auto* names = reinterpret_cast<const char*>(arena.ConvertOffset2Addr(record.variables));
  FUZZ_CHECK(names != nullptr, fuzz::PrintHex("text", text));
  uint32_t at = 0;
  for (uint32_t k = 0; k < record.variable_count; ++k) {
    const size_t length = strnlen(names + at, record.variables_size - at);
    FUZZ_CHECK(length > 0 && at + length < record.variables_size, fuzz::PrintHex("text", text));
    at += static_cast<uint32_t>(length) + 1;
  }
  FUZZ_CHECK(at == record.variables_size, fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view text = input.Rest();
  const uint32_t mode = ((flags & 1) ? 0x8u : 0u) | ((flags & 2) ? 0x200u : 0u);
  FuzzParseSession session(mode, (flags & 4) ? 28 : 33, 3, "SELECT 1");
  // A held name for DEALLOCATE and DROP PREPARE (the parser only asks
  // whether one is held; the map frees the block).
  void* held = std::malloc(1);
  if (held == nullptr || session.PreparedStatements()->SetAt("s", held) != kOk) {
    std::free(held);
    return 0;
  }

  auto copy = std::make_unique<char[]>(text.size() == 0 ? 1 : text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return 0;
  ServerSqlParser parser;
  parser.arena = &arena;
  parser.session = &session;

  KeywordID first = 0;
  const int32_t rc = parser.ParseStatement(copy.get(), static_cast<int32_t>(text.size()), &first, &session);
  if (rc == 0 || rc == 99) {
    const uint8_t* head = parser.Head();
    FUZZ_CHECK(head != nullptr && head[offsetof(StatementHeadRecord, text_offset)] == 88, fuzz::PrintHex("text", text));
  }
  if (rc != 0) CheckSyntaxErrorPlace(parser, text);
  if (rc == 0) {
    FUZZ_CHECK(parser.queryDepth == 0, fuzz::PrintHex("text", text));
    CheckDocument(parser, first, text);
    CheckPreparedRecords(arena, parser, session, first, text);
    WipeSetPassword(arena, parser.Head());
    CheckPasswordWiped(arena, parser, text);
  }
  FUZZ_CHECK(std::memcmp(copy.get(), text.data(), text.size()) == 0, fuzz::PrintHex("text", text));
  CheckWords(parser, copy.get(), text.size());

  QuoteRules rules = QuoteRulesFor(mode, (flags & 4) ? 28 : 33);
  const std::string masked = MaskPasswords(text, rules);
  if (!NamesAPassword(text)) FUZZ_CHECK(masked == text, fuzz::PrintHex("text", text));
  return 0;
}
