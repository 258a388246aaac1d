#pragma once
// The session's sql_mode as a bit set, and the parser of its text form (the
// "sql_mode" configuration key and SET sql_mode).
#include <cstdint>
#include <string_view>

namespace trelun {

// Bits of the single words, in alphabetical order after the two STRICT words.
namespace sql_mode {
inline constexpr uint32_t kStrictTransTables = 0x1;
inline constexpr uint32_t kStrictAllTables = 0x2;
inline constexpr uint32_t kAllowInvalidDates = 0x4;
inline constexpr uint32_t kAnsiQuotes = 0x8;
inline constexpr uint32_t kErrorForDivisionByZero = 0x10;
inline constexpr uint32_t kHighNotPrecedence = 0x20;
inline constexpr uint32_t kIgnoreSpace = 0x40;
inline constexpr uint32_t kNoAutoCreateUser = 0x80;
inline constexpr uint32_t kNoAutoValueOnZero = 0x100;
inline constexpr uint32_t kNoBackslashEscapes = 0x200;
inline constexpr uint32_t kNoDirInCreate = 0x400;
inline constexpr uint32_t kNoEngineSubstitution = 0x800;
inline constexpr uint32_t kNoUnsignedSubstraction = 0x1000;
inline constexpr uint32_t kNoZeroDate = 0x2000;
inline constexpr uint32_t kNoZeroInDate = 0x4000;
inline constexpr uint32_t kOnlyFullGroupBy = 0x8000;
inline constexpr uint32_t kPadCharToFullLength = 0x10000;
inline constexpr uint32_t kPipesAsConcat = 0x20000;
inline constexpr uint32_t kRealAsFloat = 0x40000;
}  // namespace sql_mode

// The mode a server starts with when the configuration names none.
inline constexpr const char* kDefaultSqlModeText =
    "STRICT_ALL_TABLES,NO_AUTO_CREATE_USER,NO_ZERO_DATE,NO_ZERO_IN_DATE";

// Words begin at a letter and end at a blank, ',', '|' or the end; each known
// word (any letter case) ORs its bits in, unknown words are ignored.
uint32_t ParseSqlMode(std::string_view text);

// SET sql_mode's form: words (any letter case) separated by ',', blanks
// around them ignored, "" for none. False for a word the server does not
// know (bits then undefined).
bool ParseSqlModeStrict(std::string_view text, uint32_t& bits);

}  // namespace trelun
