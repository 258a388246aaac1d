#pragma once
// A statement the parser cannot read reaches a MySQL client as MySQL's
// syntax error: 1064 with "… near '<text>' at line <n>", the text being the
// statement from the first word the parser could not take (at most 80
// characters; empty at the statement's end) and the line that word is on.
// Clients and tools match that number and text; the parser's own code goes
// to the server log.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun::mysql {

class CMySQLSession;

// Characters of the statement a syntax error quotes.
inline constexpr size_t kSyntaxErrorNearCharacters = 80;

// Whether a parse that failed with `code` could not read the statement's
// syntax (MySQL clients see 1064 or 1149 for it), rather than refusing what
// it read (a duplicate alias, a right, a lookup).
bool IsSyntaxErrorCode(int32_t code);

struct SyntaxErrorPlace {
  std::string_view near;  // the quoted statement text
  uint32_t line = 1;      // 1 for the statement's first line
};

// Where a syntax error of `statement` lies when the parser named the
// offset of its fault (-1: it named none; the whole statement is quoted).
SyntaxErrorPlace SyntaxErrorPlaceOf(std::string_view statement, int32_t error_offset);

// MySQL's text of a syntax error up to the quoted statement text, which
// "'" closes.
inline constexpr char kMySqlSyntaxErrorHead[] =
    "You have an error in your SQL syntax; check the manual that corresponds to your MySQL server version for the "
    "right syntax to use near '";

// " at line <n>", what follows the closed quote.
std::string SyntaxErrorSuffix(uint32_t line);

// The code a MySQL client is answered with for a parse of `statement`
// that failed with `code`: kSqlSyntaxError, with the session's error
// argument (the quoted text) and suffix (the line) set, for a syntax
// error of the client's own text; `code` itself otherwise (also for the
// statements the server runs inside another, whose text is its own).
[[nodiscard]] int32_t ClientParseError(CMySQLSession& session, std::string_view statement, int32_t error_offset,
                                       int32_t code);

}  // namespace trelun::mysql
