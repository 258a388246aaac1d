/*
 * Recognises a statement by its first two words alone, without a full parse. ReadsDiagnostics
 * draws words with NextWord, which skips blanks and comments through SkipSpace and moves a shared
 * position on, so the calls must come in text order.
 */
#include "server/protocol/mysql/diagnostic_statement.h"

#include <cstddef>

namespace trelun::mysql {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Past blanks and comments ("/* */", "-- " to the line's end, "#" to the
// line's end); an unclosed comment runs to the end.
size_t SkipSpace(std::string_view text, size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (IsBlank(c)) {
      // Two dashes open a comment only with a blank after them: "--1" is left as text, and so is
      // "--" at the very end.
      ++at;
    } else if (c == '#' || (c == '-' && at + 2 < text.size() && text[at + 1] == '-' && IsBlank(text[at + 2]))) {
      const size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      const size_t end = text.find("*/", at + 2);
      at = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return at;
}

// The second word must be given in upper case, since only the first is folded, and only its ASCII
// letters.
bool SameWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// The word at `at` (after blanks and comments); `at` moves past it.
std::string_view NextWord(std::string_view text, size_t& at) {
  at = SkipSpace(text, at);
  const size_t start = at;
  while (at < text.size() && IsWordChar(text[at])) ++at;
  // Empty at the end of the text or before a character such as "(", which then matches no keyword.
  return text.substr(start, at - start);
}

}  // namespace

bool ReadsDiagnostics(std::string_view text) {
  size_t at = 0;
  if (!SameWord(NextWord(text, at), "SHOW")) return false;
  const std::string_view second = NextWord(text, at);
  // Nothing after the second word is read. In "SHOW COUNT(*) ERRORS" that word stops at the
  // parenthesis and is COUNT.
  return SameWord(second, "WARNINGS") || SameWord(second, "ERRORS") || SameWord(second, "COUNT");
}

}  // namespace trelun::mysql
