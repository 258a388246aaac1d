/*
 * Checks one word against a naming rule and copies its text with a NUL into the caller's buffer.
 * For names, the first character picks the path: quoted words go through CopyQuoted, which checks
 * length and closing quote but not the characters inside, and bare ones through CopyBare, which
 * checks each character. CopyShortName differs in that it cuts long words instead of refusing
 * them.
 */
#include "client/parser/name_tokens.h"

#include <algorithm>
#include <cstring>

#include "core/parse/keyword_table.h"

namespace trelun::client {
namespace {

// Account names hold 63 bytes; the names of databases and objects 64.
constexpr size_t kLongestName = 63;
constexpr size_t kLongestObjectName = kNameRoom - 1;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || c == '#'; }
bool IsQuote(char c) { return c == '"' || c == '`' || c == '\''; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void CopyText(const char* from, size_t n, char* out) {
  if (n > 0) std::memcpy(out, from, n);
  out[n] = '\0';
}

// The inner text of a closed quoted word of 1 to `longest` characters.
bool CopyQuoted(const char* t, size_t n, char* out, size_t longest = kLongestName) {
  // Fewer than three bytes cannot hold two quotes and a character, so an empty quoted name is
  // refused. The caller has already made sure that t[0] is a quote.
  if (n < 3 || n - 2 > longest || t[n - 1] != t[0]) return false;
  CopyText(t + 1, n - 2, out);
  return true;
}

// A bare name of at most `longest` name characters whose first is allowed
// by `first`.
template <typename First>
bool CopyBare(const char* t, size_t n, char* out, First first, size_t longest = kLongestName) {
  if (n == 0 || n > longest || !first(t[0])) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!IsNameCharacter(t[i])) return false;
  }
  CopyText(t, n, out);
  return true;
}

bool BeginsName(char c) { return IsLetter(c) || c == '_' || c == '#'; }

}  // namespace

int GetDatabaseName(const char* t, size_t n, char* out) {
  if (n == 0) return 0;
  if (IsQuote(t[0])) return CopyQuoted(t, n, out, kLongestObjectName) ? 2 : 0;
  return CopyBare(t, n, out, BeginsName, kLongestObjectName) ? 2 : 0;
}

int GetAccountName(const char* t, size_t n, char* out) {
  if (n == 0) return 0;
  if (IsQuote(t[0])) return CopyQuoted(t, n, out) ? 1 : 0;
  return CopyBare(t, n, out, IsLetter) ? 2 : 0;
}

int ReadObjectName(const char* t, size_t n, char* out) {
  if (n == 0) return 0;
  // A single-quoted word falls through to CopyBare and is refused there, since BeginsName does not
  // accept the quote; GetDatabaseName does take such words.
  if (t[0] == '"' || t[0] == '`') return CopyQuoted(t, n, out, kLongestObjectName) ? 1 : 0;
  return CopyBare(t, n, out, BeginsName, kLongestObjectName) ? 2 : 0;
}

int CopyStringLiteral(const char* t, size_t n, char* out, size_t room) {
  if (n == 0 || t[0] != '\'') return 0;
  if (n - 1 >= room) return 2;
  // A lone quote would match itself as the closing one, hence the length check. Two quotes give an
  // empty text and 1.
  if (n < 2 || t[n - 1] != '\'') return 0;
  CopyText(t + 1, n - 2, out);
  return 1;
}

int CopyShortName(const char* t, size_t n, char* out) {
  out[0] = '\0';
  if (n == 0) return 0;
  const size_t longest = kShortNameRoom - 1;
  const char q = t[0];
  if (q == '"' || q == '\'' || q == '`') {
    if (n < 3 || t[n - 1] != q) return 0;
    // A quoted word with 40 inner bytes keeps its first 31.
    const size_t inner = std::min(n - 2, longest);
    for (size_t i = 0; i < inner; ++i) out[i] = q == '`' ? Upper(t[i + 1]) : t[i + 1];
    out[inner] = '\0';
    return 1;
  }
  const KeywordBlock* keywords = GetKeywordTable();
  char scratch[kKeywordScratchSize];
  // The whole word is classified, even where only its first 31 bytes are copied. The copy comes
  // before the verdict, so `out` can hold text when 0 is returned.
  const KeywordID id = keywords == nullptr ? token::kName : ClassifyWord(*keywords, t, n, scratch, true);
  CopyText(t, std::min(n, longest), out);
  // Punctuation, operators, literals' prefixes and two single quotes.
  return id >= token::kEnd && id <= token::kEmpty ? 0 : 2;
}

}  // namespace trelun::client
