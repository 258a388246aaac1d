#include "core/text/sql_mode.h"

#include "core/text/text_compare.h"

namespace trelun {
namespace {

struct SqlModeWord {
  std::string_view word;
  uint32_t bits;
};

using namespace sql_mode;

constexpr SqlModeWord kWords[] = {
    {"STRICT_TRANS_TABLES", kStrictTransTables},
    {"STRICT_ALL_TABLES", kStrictAllTables},
    {"ALLOW_INVALID_DATES", kAllowInvalidDates},
    {"ANSI_QUOTES", kAnsiQuotes},
    {"ERROR_FOR_DIVISION_BY_ZERO", kErrorForDivisionByZero},
    {"HIGH_NOT_PRECEDENCE", kHighNotPrecedence},
    {"IGNORE_SPACE", kIgnoreSpace},
    {"NO_AUTO_CREATE_USER", kNoAutoCreateUser},
    {"NO_AUTO_VALUE_ON_ZERO", kNoAutoValueOnZero},
    {"NO_BACKSLASH_ESCAPES", kNoBackslashEscapes},
    {"NO_DIR_IN_CREATE", kNoDirInCreate},
    {"NO_ENGINE_SUBSTITUTION", kNoEngineSubstitution},
    {"NO_UNSIGNED_SUBSTRACTION", kNoUnsignedSubstraction},
    {"NO_ZERO_DATE", kNoZeroDate},
    {"NO_ZERO_IN_DATE", kNoZeroInDate},
    {"ONLY_FULL_GROUP_BY", kOnlyFullGroupBy},
    {"PAD_CHAR_TO_FULL_LENGTH", kPadCharToFullLength},
    {"PIPES_AS_CONCAT", kPipesAsConcat},
    {"REAL_AS_FLOAT", kRealAsFloat},
    // Combinations.
    {"ANSI", kRealAsFloat | kPipesAsConcat | kIgnoreSpace | kAnsiQuotes},
    {"DB2", kPipesAsConcat | kIgnoreSpace | kAnsiQuotes},
    {"MSSQL", kPipesAsConcat | kIgnoreSpace | kAnsiQuotes},
    {"ORACLE", kPipesAsConcat | kNoAutoCreateUser | kIgnoreSpace | kAnsiQuotes},
    {"TRADITIONAL", kNoZeroInDate | kNoZeroDate | kNoEngineSubstitution | kNoAutoCreateUser |
                        kErrorForDivisionByZero | kStrictAllTables | kStrictTransTables},
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '|'; }

uint32_t BitsOfWord(std::string_view word) {
  for (const SqlModeWord& known : kWords) {
    if (EqualsNoCase(known.word, word)) return known.bits;
  }
  return 0;
}

}  // namespace

uint32_t ParseSqlMode(std::string_view text) {
  uint32_t bits = 0;
  size_t start = 0;
  bool in_word = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    bool at_end = i == text.size();
    if (in_word) {
      if (at_end || IsSeparator(text[i])) {
        bits |= BitsOfWord(text.substr(start, i - start));
        in_word = false;
      }
    } else if (!at_end && IsLetter(text[i])) {
      start = i;
      in_word = true;
    }
  }
  return bits;
}

bool ParseSqlModeStrict(std::string_view text, uint32_t& bits) {
  bits = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view word = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (word.empty()) continue;
    const uint32_t word_bits = BitsOfWord(word);
    if (word_bits == 0) return false;
    bits |= word_bits;
  }
  return true;
}

}  // namespace trelun
