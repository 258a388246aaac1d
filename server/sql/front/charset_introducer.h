#pragma once
// A character-set introducer before a literal: `_utf8mb4'x'`,
// `_latin1'abc'`, `_ascii X'41'`, and N'x' (the national set, utf8). The
// sets with keywords of their own (_utf8, _utf8mb4, _gbk, _gb18030) are
// known by their keyword, every other set this server stores by its name;
// a set MySQL knows but this server does not is refused with 1115 (its name
// in the message). A name that is no set's stays a name (`_total` is a
// column). BINARY and _binary, which also decide how a comparison is made,
// are their callers' own.
#include <cstdint>

#include "core/parse/keyword_table.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {

enum class IntroducerWord : uint8_t {
  kNone,        // not an introducer: read the word as a name
  kKnown,       // `introducer` holds the set's default collation number
  kUnknownSet,  // a MySQL set this server does not have: kUnknownCharacterSet, its name in the message
};

// The word at `at` of `list` (its keyword id `id`); a name is one only when
// a literal follows it (a quoted string, X'..', 0x.., b'..').
// `introducer` receives the set's number.
IntroducerWord ReadCharsetIntroducer(ServerSqlParser& parser, const TokenList& list, int32_t at, KeywordID id,
                                     uint8_t& introducer);

}  // namespace trelun
