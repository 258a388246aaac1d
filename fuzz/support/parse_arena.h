#pragma once
// The statement arena of the parser's fuzz targets, and the parse of a
// private copy of the text that every one of them checks the same way.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "support/fuzz_check.h"

namespace trelun::fuzz {

// Whether a fixed text field of a record ends within it.
template <size_t N>
bool Terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

// Whether a database, table or view name field holds a name and only NUL
// padding after it. A name as long as the field fills it without a NUL,
// so its readers bound it by the field's size.
template <size_t N>
bool PaddedName(const char (&field)[N]) {
  const char* end = static_cast<const char*>(std::memchr(field, '\0', N));
  for (const char* at = end; at != nullptr && at != field + N; ++at) {
    if (*at != '\0') return false;
  }
  return true;
}

// The record of type R at `handle` of the arena; false when the handle
// names no place in it.
template <typename R>
bool LoadArenaRecord(const CServiceBson& arena, uint32_t handle, R& out) {
  const uint8_t* place = arena.ConvertOffset2Addr(handle);
  if (place == nullptr) return false;
  out = LoadRecord<R>(place);
  return true;
}

// Attaches the arena to one 4 MiB work buffer kept for the whole run, so an
// input costs no allocation beyond its own records.
[[nodiscard]] inline bool AttachFuzzArena(CServiceBson& arena) {
  static std::vector<uint8_t> buffer(0x400000);
  return arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0) == 0;
}

// An arena ready for expression records: attached, its work areas
// carved, the parser pointed at it, and the statement head's record first.
[[nodiscard]] inline bool StartExpressionArena(CServiceBson& arena, ServerSqlParser& parser) {
  if (!AttachFuzzArena(arena) || arena.PrepareWorkAreas() != 0) return false;
  parser.arena = &arena;
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  return AllocRecord(arena, 88, head, head_offset) == 0;
}

// The words of a heap copy of `text`, which `copy` keeps while the words
// are in use.
[[nodiscard]] inline bool SplitCopy(ServerSqlParser& parser, std::string_view text, std::unique_ptr<char[]>& copy,
                                    TokenList& list) {
  copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  char* p = copy.get();
  int32_t shared = 1;
  return parser.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list) == 0;
}

// The root of the expression the words form, or 0 when they form none.
[[nodiscard]] inline uint32_t ParseExpressionRoot(CServiceBson& arena, ServerSqlParser& parser, TokenList& list) {
  TokenRange range{};
  range.end = list.count;
  ExprParseState state;
  StartExpressionState(state, arena, parser, list);
  const int32_t parsed = ParseSqlExpression(state, range, 0);
  const uint32_t root = state.root;
  ExprParseState::Free(&state);
  return parsed == 0 ? root : 0;
}

// Parses a heap copy of the text (no NUL after it, so a read past the end
// shows under the sanitizer) and checks that the parse never wrote into the
// caller's text and left the arena's base where it was.
inline int32_t ParseUnchangedCopy(ServerSqlParser& parser, const CServiceBson& arena, std::string_view text,
                                  ParseSessionView& session, KeywordID* first) {
  RegisterBuiltInParsers();
  auto copy = std::make_unique<char[]>(text.empty() ? 1 : text.size());
  std::memcpy(copy.get(), text.data(), text.size());
  const int32_t rc = parser.ParseStatement(copy.get(), static_cast<int32_t>(text.size()), first, &session);
  FUZZ_CHECK(rc >= 0, PrintHex("text", text));
  FUZZ_CHECK(arena.BaseOffset() == 0, PrintHex("text", text));
  FUZZ_CHECK(std::memcmp(copy.get(), text.data(), text.size()) == 0, PrintHex("text", text));
  return rc;
}

// A parser over the run's arena: the parse of one text, checked as
// ParseUnchangedCopy checks it. Run gives the parse code, or -1 when the
// arena cannot be attached.
struct ArenaParse {
  CServiceBson arena;
  ServerSqlParser parser;

  int32_t Run(const StatementParsers& parsers, std::string_view text, ParseSessionView& session, KeywordID* first) {
    if (!AttachFuzzArena(arena)) return -1;
    parser.arena = &arena;
    parser.parsers = &parsers;
    return ParseUnchangedCopy(parser, arena, text, session, first);
  }
};

}  // namespace trelun::fuzz
