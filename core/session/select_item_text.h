#pragma once
// The texts of select items as both the server's parser and the client's
// write them: display texts cut at a character, names compared the way
// ORDER BY finds an item, and the words of the select list's grammar.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace trelun {

// The longest prefix of `text` of at most `room` bytes that ends on a
// UTF-8 character boundary.
inline std::string_view CutAtCharacter(std::string_view text, size_t room) {
  if (text.size() <= room) return text;
  size_t end = room;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// What a heading written as the text does not end with: blanks, ';' and
// the NULs a text may carry after its statement.
inline bool IsHeadingTrail(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '\0';
}

// A text quoted with ", ' or ` without its quotes.
inline std::string_view UnquotedText(std::string_view text) {
  if (text.size() > 2 && (text[0] == '"' || text[0] == '\'' || text[0] == '`') && text.back() == text[0]) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// Equal but for the case of ASCII letters.
inline bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The words that may stand before the select list, each at most once.
inline constexpr const char* kSelectOptions[] = {
    "DISTINCT",         "DISTINCTROW",    "ALL",           "HIGH_PRIORITY", "SQL_NO_CACHE",
    "SQL_CALC_FOUND_ROWS", "SQL_SMALL_RESULT", "SQL_BIG_RESULT", "SQL_BUFFER_RESULT",
};
inline constexpr int32_t kSelectOptionCount = static_cast<int32_t>(std::size(kSelectOptions));
inline constexpr int32_t kSelectOptionDistinct = 0;
inline constexpr int32_t kSelectOptionCalcFoundRows = 5;
static_assert(std::string_view(kSelectOptions[kSelectOptionCalcFoundRows]) == "SQL_CALC_FOUND_ROWS");

// Words after which the last word of an item is part of the expression,
// not its alias (a CASE's words too: the branch value after them is the
// fault of a CASE left without END).
inline constexpr const char* kNoAliasAfter[] = {
    "BINARY", "ESCAPE", "_BINARY", "_UTF8", "_UTF8MB4", "_GBK", "_GB18030", "COLLATE", "REGEXP", "RLIKE",
    "THEN",   "ELSE",   "WHEN",
};
// Typed literals: DATE '2024-01-01' is one value.
inline constexpr const char* kTypedLiteralWords[] = {"DATE", "TIME", "TIMESTAMP"};

// Bytes of an ORDER BY expression's text compared with headings and kept
// for its hidden item.
inline constexpr size_t kOrderMatchTextRoom = 63;
inline constexpr size_t kOrderTextRoom = 62;
// The largest select-list position an ORDER BY or GROUP BY names.
inline constexpr uint32_t kLargestItemPosition = 65535;

}  // namespace trelun
