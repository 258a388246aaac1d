// SHOW and DESCRIBE texts through the statement entry.
// Input: a flag byte (bit 0 ANSI quotes, bit 1 no backslash escapes, bit 2
// the bytes after it are a name rather than a statement), then the rest.
//
// Invariants:
//  - a statement's generated SELECT text never passes 1020 bytes, and the
//    SELECT parser reads it within its bytes (the sanitizers watch);
//  - a name or pattern typed as one properly quoted literal or identifier
//    stays one: SHOW DATABASES / TABLE STATUS / FUNCTION STATUS LIKE 'p',
//    SHOW TABLES FROM `n`, SHOW COLUMNS FROM `n` and SHOW INDEX FROM `n`
//    parse with the real SELECT parser, whatever quotes, backslashes or
//    SQL words the name holds, and the generated text has as many words
//    as with a plain name in its place: one condition, never more.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_statements.h"
#include "server/sql/front/statement_parsers.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"
#include "support/parse_session_stand_in.h"

namespace trelun {
namespace {

constexpr size_t kGeneratedLimit = 1020;
std::string generated;

int32_t KeepText(ServerSqlParser& parser, const StatementCall& call) {
  generated.assign(*call.text, static_cast<size_t>(call.length));
  return parser.FinishStatement();
}

StatementParsers Keeping() {
  StatementParsers parsers = BuiltInStatementParsers();
  parsers.select = KeepText;
  return parsers;
}

// The text as a literal of the session's quoting rules.
std::string Literal(std::string_view name, bool noBackslashEscapes) {
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += '\'';
    if (c == '\\' && !noBackslashEscapes) out += '\\';
    out += c;
  }
  return out + "'";
}

std::string Identifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// Printable bytes only: the name is data, its character set is not the point.
std::string Printable(std::string_view bytes, size_t most) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && out.size() < most; ++i) {
    out += static_cast<char>(0x20 + static_cast<uint8_t>(bytes[i]) % 0x5F);
  }
  return out;
}

void CheckStatement(std::string_view text, FuzzParseSession& session) {
  static const StatementParsers keeping = Keeping();
  generated.clear();
  fuzz::ArenaParse parse;
  KeywordID first = 0;
  if (parse.Run(keeping, text, session, &first) != kOk || generated.empty()) return;
  FUZZ_CHECK(generated.size() <= kGeneratedLimit, fuzz::PrintHex("text", text));
  fuzz::ArenaParse select;
  const std::string query = generated;
  (void)select.Run(BuiltInStatementParsers(), query, session, &first);
}

// The generated text of a statement, or empty when it is refused.
std::string Generated(const std::string& text, FuzzParseSession& session) {
  static const StatementParsers keeping = Keeping();
  generated.clear();
  fuzz::ArenaParse parse;
  KeywordID first = 0;
  if (parse.Run(keeping, text, session, &first) != kOk) return {};
  return generated;
}

size_t WordCount(std::string_view text) {
  ServerSqlParser parser;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list)) return 0;
  return static_cast<size_t>(list.count);
}

// Each form with the name typed in it; `quoted(name)` is how it is typed.
struct NamedForm {
  const char* before;
  bool as_literal;  // typed as a literal, else as an identifier
  const char* after;
};
constexpr NamedForm kNamedForms[] = {
    {"SHOW DATABASES LIKE ", true, ""},
    {"SHOW TABLE STATUS LIKE ", true, ""},
    {"SHOW FUNCTION STATUS LIKE ", true, ""},
    {"SHOW COLUMNS FROM ", false, " LIKE 'a%'"},
    {"SHOW INDEX FROM ", false, " WHERE Key_name = 'k'"},
    {"SHOW TABLES FROM ", false, ""},
};

void CheckName(std::string_view name, bool noBackslashEscapes, FuzzParseSession& session) {
  // The heading Tables_in_<name> is read as one name by the SELECT parser,
  // which takes names of at most 63 characters.
  constexpr size_t kHeadingPrefix = 10;
  const bool headingFits = kHeadingPrefix + name.size() <= 63;
  for (const NamedForm& form : kNamedForms) {
    const bool tables = std::string_view(form.before).rfind("SHOW TABLES", 0) == 0;
    if (!headingFits && tables) continue;
    const auto typed = [&](std::string_view n) {
      return form.before + (form.as_literal ? Literal(n, noBackslashEscapes) : Identifier(n)) + form.after;
    };
    const std::string text = typed(name);
    fuzz::ArenaParse parse;
    KeywordID first = 0;
    FUZZ_CHECK(parse.Run(BuiltInStatementParsers(), text, session, &first) == kOk, fuzz::PrintHex("text", text));
    // The name stands in one word of the generated text, as a plain one
    // does: it never adds a condition or any other SQL of its own.
    const std::string with_name = Generated(text, session);
    const std::string with_plain = Generated(typed("x"), session);
    FUZZ_CHECK(!with_name.empty() && WordCount(with_name) == WordCount(with_plain), fuzz::PrintHex("text", text));
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::RegisterBuiltInParsers();
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view rest = input.Rest();
  const bool noBackslashEscapes = (flags & 2) != 0;
  const uint32_t mode = ((flags & 1) ? 0x8u : 0u) | (noBackslashEscapes ? sql_mode::kNoBackslashEscapes : 0u);
  FuzzParseSession session(mode, 33, 3);
  if ((flags & 4) == 0) {
    CheckStatement(rest, session);
    return 0;
  }
  // A name of a database or table has at most 63 characters.
  const std::string name = Printable(rest, 63);
  if (!name.empty() && name.back() != ' ') CheckName(name, noBackslashEscapes, session);
  return 0;
}
