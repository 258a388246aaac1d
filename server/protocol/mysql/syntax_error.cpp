#include "server/protocol/mysql/syntax_error.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/common/result_codes.h"
#include "core/text/utf8_cut.h"
#include "server/protocol/mysql/error_numbers.h"
#include "server/protocol/mysql/long_identifier.h"
#include "server/protocol/mysql/mysql_session.h"

namespace trelun::mysql {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool IsSyntaxErrorCode(int32_t code) {
  const uint16_t number = MySqlErrorNumberOf(code);
  return number == 1064 || number == 1149;
}

SyntaxErrorPlace SyntaxErrorPlaceOf(std::string_view statement, int32_t error_offset) {
  size_t at = 0;
  if (error_offset >= 0) at = std::min(static_cast<size_t>(error_offset), statement.size());
  SyntaxErrorPlace place;
  place.line = 1 + static_cast<uint32_t>(std::count(statement.begin(), statement.begin() + at, '\n'));
  std::string_view rest = statement.substr(at);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  place.near = rest.substr(0, CharactersPrefixBytes(rest, kSyntaxErrorNearCharacters));
  return place;
}

std::string SyntaxErrorSuffix(uint32_t line) { return " at line " + std::to_string(line); }

int32_t ClientParseError(CMySQLSession& session, std::string_view statement, int32_t error_offset, int32_t code) {
  // A statement the server made itself (an ALTER's table copy) is not the
  // client's text: quoting it would show the client text it never sent.
  if (!IsSyntaxErrorCode(code) || session.inner_statements_checked()) return code;
  // The parser reads no name past 64 bytes: stopped at one, it met a name
  // too long, not a fault of syntax.
  if (error_offset >= 0 && static_cast<size_t>(error_offset) < statement.size()) {
    if (const std::optional<std::string> name = LongIdentifierAt(statement.substr(static_cast<size_t>(error_offset)));
        name.has_value()) {
      session.SetErrorArgument(*name);
      return kIdentifierTooLong;
    }
  }
  const SyntaxErrorPlace place = SyntaxErrorPlaceOf(statement, error_offset);
  session.SetErrorArgument(place.near);
  session.SetErrorSuffix(SyntaxErrorSuffix(place.line));
  return kSqlSyntaxError;
}

}  // namespace trelun::mysql
