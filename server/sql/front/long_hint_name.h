#pragma once
// A name in an index hint longer than any key name can be.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
struct TokenList;

// Word i of `tokens` read as a key name of more than 64 bytes, in a hint of
// the parser's table number `table` (1-based). When the catalogue knows
// that table, no key of it carries the name: 1176 "Key '…' doesn't exist in
// table '…'" with the name whole, as a hint naming no key is refused. For a
// table it does not know (or table 0) the first 64 bytes go into `out`
// (0): that table is refused as missing later. 569 for a word that is no
// name.
[[nodiscard]] int32_t ReadLongHintName(ServerSqlParser& parser, const TokenList& tokens, int32_t i, uint8_t table,
                                       char (&out)[64]);

}  // namespace trelun
