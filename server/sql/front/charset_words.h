#pragma once
// The character-set and collation words of a statement: a word looked up
// as a character set or a collation, and the refusals of a collation that
// does not fit, with their messages kept for the client. The expression
// parser (COLLATE), SET and the DDL parsers share them.
#include <cstdint>
#include <string_view>

namespace trelun {

class ServerSqlParser;
struct TokenList;

// Word `at` as a character set (kUnknownCharacterSet) or a collation
// (kUnknownCollation), the name kept for the message; `id` receives the
// number.
[[nodiscard]] int32_t LookUpCharsetWord(ServerSqlParser& parser, const TokenList& list, int32_t at, uint8_t& id);
[[nodiscard]] int32_t LookUpCollationWord(ServerSqlParser& parser, const TokenList& list, int32_t at, uint8_t& id);
// A collation named with a character set it does not belong to, at word
// `at`: kCollationNotOfCharset, its message "'utf8mb4_bin' is not valid
// for CHARACTER SET 'latin1'" kept.
[[nodiscard]] int32_t RefuseCollationOfOtherSet(ServerSqlParser& parser, int32_t at, uint8_t collation,
                                                uint8_t charset);
// Two different COLLATE clauses meeting in one comparison, the second at
// word `at`: kIllegalCollationMix, its message "(utf8_bin,EXPLICIT) and
// (utf8_general_ci,EXPLICIT) for operation '='" kept.
[[nodiscard]] int32_t RefuseCollationMix(ServerSqlParser& parser, int32_t at, uint8_t first, uint8_t second,
                                         std::string_view operation);

}  // namespace trelun
