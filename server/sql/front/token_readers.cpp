#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/values/cell/value_cell.h"
#include "core/parse/upper_name.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr int32_t kLongestName = 63;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '#' || c == '$' || c == '_'; }

bool AllNameCharacters(const char* word, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (!IsNameCharacter(word[i])) return false;
  }
  return true;
}

// Copies n bytes and a NUL.
void CopyText(const char* from, int32_t n, char* out) {
  if (n > 0) std::memcpy(out, from, static_cast<size_t>(n));
  out[n] = '\0';
}

// The inner text of a quoted word: 1 to `longest` bytes between its
// quotes; false otherwise. A name never holds a NUL: the copy would read as
// a shorter name, or an empty one, which no statement may name.
bool CopyQuotedName(const char* word, int32_t n, char* out, int32_t longest) {
  if (n < 3 || n > longest + 2 || word[n - 1] != word[0]) return false;
  if (std::memchr(word + 1, '\0', static_cast<size_t>(n - 2)) != nullptr) return false;
  CopyText(word + 1, n - 2, out);
  return true;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
bool IsLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// How many of the first `take` bytes of `text` to keep so that no character
// is cut.
int32_t KeepWholeCharacters(const uint8_t* text, int32_t take, uint8_t collation) {
  if (take <= 0) return 0;
  if (IsUtf8Collation(collation)) {
    while (take > 0 && IsContinuation(text[take])) --take;
    return take;
  }
  if (IsDoubleByteCollation(collation)) {
    int32_t i = 0;
    while (i < take) {
      const int32_t step = IsLeadByte(text[i]) ? 2 : 1;
      if (i + step > take) break;
      i += step;
    }
    return i;
  }
  // Other character sets: the last run of high bytes is taken as pairs.
  int32_t run = 0;
  for (int32_t i = 0; i < take; ++i) run = text[i] >= 0x80 ? run + 1 : 0;
  if (run > 0 && run % 2 == 0) return take - 2;
  return take - 1;
}

}  // namespace

int32_t ServerSqlParser::GetNameToken(const char* word, int32_t n, char* out, int32_t longest) const {
  out[0] = '\0';
  if (n <= 0) return 0;
  const char q = word[0];
  if (q == '`' || (q == '"' && AnsiQuotes())) return CopyQuotedName(word, n, out, longest) ? 1 : 0;
  char scratch[kKeywordScratchSize];
  const KeywordID code =
      keywordBlock == nullptr ? token::kName : ClassifyWord(Keywords(), word, static_cast<size_t>(n), scratch, true);
  // Operators such as && and << are no names either, nor a word with a NUL
  // byte, which would cut the name short and name another object.
  const bool whole = std::memchr(word, '\0', static_cast<size_t>(n)) == nullptr;
  if (n <= longest && whole && !token::IsOperatorOrPunctuation(code)) {
    CopyText(word, n, out);
    return 2;
  }
  CopyText(word, std::min(n, longest), out);
  return 0;
}

int32_t ServerSqlParser::GetAccountName(const char* word, int32_t n, char* out) const {
  out[0] = '\0';
  if (n <= 0) return 0;
  const char q = word[0];
  if (q == '"' || q == '`' || q == '\'') return CopyQuotedName(word, n, out, kLongestName) ? 1 : 0;
  if (!AllNameCharacters(word, n)) return 0;
  CopyText(word, std::min(n, kLongestName), out);
  return 2;
}

int32_t ServerSqlParser::CopyStringLiteral(const char* word, int32_t n, char* out, int32_t room) const {
  if (n < 2) return 0;
  const char q = word[0];
  if (q != '\'' && !(q == '"' && !AnsiQuotes())) return 0;
  if (word[n - 1] != q) return 0;
  if (n - 1 < room) {
    CopyText(word + 1, n - 2, out);
    return 1;
  }
  if (q == '"' || room < 1) return 2;
  // A long literal is cut, at a character boundary of the connection's
  // character set.
  const auto* text = reinterpret_cast<const uint8_t*>(word + 1);
  CopyText(word + 1, KeepWholeCharacters(text, room - 1, Collation()), out);
  return 1;
}

int32_t ServerSqlParser::GetStringValue(const char* word, int32_t n, ValueCell& cell) {
  if (n < 2) return 0;
  const char q = word[0];
  if ((q != '\'' && !(q == '"' && !AnsiQuotes())) || word[n - 1] != q) return 0;
  uint8_t* copy = nullptr;
  if (arena == nullptr || arena->AllocTempBuffer(static_cast<uint32_t>(n - 1), copy, true) != kOk) return kOutOfMemory;
  CopyText(word + 1, n - 2, reinterpret_cast<char*>(copy));
  cell.SetStringRef(reinterpret_cast<const char*>(copy), static_cast<uint32_t>(n - 1), 0);
  return 1;
}

int32_t ServerSqlParser::GetPasswordText(const char* word, int32_t n, char* out, int32_t room) const {
  if (room < 1) return 0;
  out[0] = '\0';
  if (n <= 0) return 0;
  const char q = word[0];
  const bool quoted = (q == '"' && n >= 3 && word[n - 1] == q) || (q == '\'' && n >= 2 && word[n - 1] == q);
  if (quoted) {
    if (n - 2 >= room) return 0;
    CopyText(word + 1, n - 2, out);
    return 1;
  }
  if (!IsLetter(q) || !AllNameCharacters(word, n) || n >= room) return 0;
  CopyText(word, n, out);
  return 1;
}

int32_t ServerSqlParser::GetUpperName(const char* word, int32_t n, char* out, int32_t& outLength) const {
  static_assert(kUpperNameBufferSize == kUpperNameRoom);
  return UpperName(word, n, out, outLength);
}

}  // namespace trelun
