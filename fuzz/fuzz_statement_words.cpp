// The small readers of statement text: the first word behind comments and
// parentheses, identifiers and quoted names, string literals, sql_mode
// words, collation and character-set names, and the escaping of text put
// into a quoted literal. Input: a flag byte (bit 0: short names), then the
// text, and for sql_mode a second text.
//
// Invariants:
//  - no reader writes past the buffer it is given (each is sized exactly),
//    and every name and word it writes is NUL-terminated within it;
//  - a 'quoted' literal reads as its inner text;
//  - escaped text unescapes to the text again, in the length promised;
//  - sql_mode of "a,b" is sql_mode of a together with sql_mode of b, and
//    letter case does not count; so for collation and charset names.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/collation_ids.h"
#include "core/text/sql_mode.h"
#include "core/parse/statement_head.h"
#include "core/values/cell/number_text.h"
#include "core/text/sql_escape.h"
#include "core/values/cell/value_cell_ops.h"
#include "support/ascii_case.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

void CheckStatementHead(std::string_view text) {
  // An exact heap copy with its NUL, so that a read or write past it shows.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  char* start = copy.get();
  size_t length = text.size();
  StatementHead head{};
  if (ParseStatementHead(start, length, head) != 0) return;
  FUZZ_CHECK(head.word_length >= 0 && head.word_length < kStatementWordSize && head.word[head.word_length] == '\0',
             fuzz::PrintHex("statement", text));
  FUZZ_CHECK(start >= copy.get() && start + length <= copy.get() + text.size(), fuzz::PrintHex("statement", text));
}

void CheckNames(std::string_view text, bool short_mode) {
  auto out = std::make_unique<char[]>(kNameBufferSize);
  if (NormalizeIdentifier(text.data(), text.size(), out.get()) != kNameInvalid) {
    FUZZ_CHECK(std::memchr(out.get(), '\0', kNameBufferSize) != nullptr, fuzz::PrintHex("name", text));
  }
  if (ParseQuotedName(text.data(), text.size(), out.get(), short_mode) != 0) {
    FUZZ_CHECK(std::memchr(out.get(), '\0', kNameBufferSize) != nullptr, fuzz::PrintHex("name", text));
  }
  const std::string quoted = "'" + std::string(text) + "'";
  ValueCell cell{};
  FUZZ_CHECK(ParseStringLiteral(quoted.data(), quoted.size(), cell) == 1);
  FUZZ_CHECK(cell.length == text.size() + 1 && std::memcmp(cell.Text(), text.data(), text.size()) == 0 &&
                 cell.Text()[text.size()] == '\0',
             fuzz::PrintHex("literal", quoted));
  cell.Clear();
}

char Unescaped(char c) {
  switch (c) {
    case 'b': return '\b';
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'Z': return '\x1a';
    default: return c;
  }
}

void CheckEscape(std::string_view text) {
  const std::string source(text.substr(0, text.find('\0')));
  const size_t promised = EscapeSqlString(source.c_str(), nullptr);
  auto out = std::make_unique<char[]>(source.size() * 2 + 1);
  const size_t written = EscapeSqlString(source.c_str(), out.get());
  FUZZ_CHECK(written == promised && written <= source.size() * 2 && out[written] == '\0',
             fuzz::PrintHex("text", source));
  std::string back;
  for (size_t i = 0; i < written; ++i) back.push_back(out[i] == '\\' && i + 1 < written ? Unescaped(out[++i]) : out[i]);
  FUZZ_CHECK(back == source, fuzz::PrintHex("text", source), fuzz::PrintHex("escaped", out.get()));
}

void CheckModesAndCollations(std::string_view a, std::string_view b) {
  const std::string joined = std::string(a) + "," + std::string(b);
  FUZZ_CHECK(ParseSqlMode(joined) == (ParseSqlMode(a) | ParseSqlMode(b)), fuzz::PrintHex("a", a),
             fuzz::PrintHex("b", b));
  FUZZ_CHECK(ParseSqlMode(fuzz::AsciiUpperText(a)) == ParseSqlMode(a), fuzz::PrintHex("a", a));
  const std::string upper = fuzz::AsciiUpperText(a);
  const auto n = static_cast<int32_t>(a.size());
  FUZZ_CHECK(GetCollationId(a.data(), n) == GetCollationId(upper.data(), n), fuzz::PrintHex("name", a));
  FUZZ_CHECK(GetCharsetId(a.data(), n) == GetCharsetId(upper.data(), n), fuzz::PrintHex("name", a));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const bool short_mode = input.Flag();
  const std::string_view text = input.Part();
  const std::string_view second = input.Rest();
  trelun::CheckStatementHead(text);
  trelun::CheckNames(text, short_mode);
  trelun::CheckEscape(text);
  trelun::CheckModesAndCollations(text, second);
  return 0;
}
