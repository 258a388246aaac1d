#pragma once
// The statement arena of the parser's fuzz targets, and the parse of a
// private copy of the text that every one of them checks the same way.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"
#include "support/fuzz_check.h"

namespace trelun::fuzz {

// Attaches the arena to one 4 MiB work buffer kept for the whole run, so an
// input costs no allocation beyond its own records.
[[nodiscard]] inline bool AttachFuzzArena(CServiceBson& arena) {
  static std::vector<uint8_t> buffer(0x400000);
  return arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0) == 0;
}

// Parses a heap copy of the text (no NUL after it, so a read past the end
// shows under the sanitizer) and checks that the parse never wrote into the
// caller's text and left the arena's base where it was.
inline int32_t ParseUnchangedCopy(CParseSql& parser, const CServiceBson& arena, std::string_view text,
                                  ParseSessionView& session, KeywordID* first) {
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
  CParseSql parser;

  int32_t Run(const StatementParsers& parsers, std::string_view text, ParseSessionView& session, KeywordID* first) {
    if (!AttachFuzzArena(arena)) return -1;
    parser.arena = &arena;
    parser.parsers = &parsers;
    return ParseUnchangedCopy(parser, arena, text, session, first);
  }
};

}  // namespace trelun::fuzz
