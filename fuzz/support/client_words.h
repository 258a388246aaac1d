#pragma once
// Whether the client's splitter and the server's, in the client's dialect
// (ANSI quotes, no backslash escapes), cut a text into the same words: only
// then do the two parsers read the same statement.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "client/parser/parse_sql.h"
#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/parse_sql.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun::fuzz {

inline bool SameClientWords(std::string_view text, uint8_t database) {
  // The client drops an executable comment past the statement's head as a
  // plain one, the server reads its content: even when the words agree, a
  // heading taken from the text as written runs over it on one side only.
  if (text.find("/*!") != std::string_view::npos) return false;
  client::ClientSqlParser splitter;
  client::TokenList mine;
  if (splitter.SplitWords(text.data(), text.size(), 0, mine) != 0) return false;
  CServiceBson arena;
  ServerSqlParser server;
  FuzzParseSession session(sql_mode::kAnsiQuotes | sql_mode::kNoBackslashEscapes, 33, database);
  if (!AttachFuzzArena(arena)) return false;
  server.arena = &arena;
  server.session = &session;
  server.keywordBlock = GetKeywordTable();
  std::unique_ptr<char[]> copy;
  TokenList theirs;
  if (!SplitCopy(server, text, copy, theirs) || theirs.count != mine.count) return false;
  for (int32_t i = 0; i < mine.count; ++i) {
    if (mine.lengths[i] != static_cast<uint32_t>(theirs.lengths[i]) ||
        std::memcmp(mine.words[i], theirs.words[i], mine.lengths[i]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace trelun::fuzz
