/*
 * Reads the identifier at the start of a text, back-quoted or plain, and returns it only when it
 * is longer than kLongestIdentifier. A shorter name, a number or an unclosed quote gives nullopt.
 */
#include "server/protocol/mysql/long_identifier.h"

namespace trelun::mysql {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNameByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || u >= 0x80;
}

std::optional<std::string> Longer(std::string name) {
  // Counts bytes, not characters; a name of exactly the limit is not too long.
  if (name.size() <= kLongestIdentifier) return std::nullopt;
  return name;
}

std::optional<std::string> BackQuoted(std::string_view text) {
  std::string name;
  for (size_t i = 1; i < text.size(); ++i) {
    // A doubled back-quote stands for one inside the name, so `a``b` reads as a`b, and a single
    // one ends it.
    if (text[i] != '`') {
      name += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '`') {
      name += '`';
      ++i;
    } else {
      return Longer(std::move(name));
    }
  }
  return std::nullopt;  // never closed
}

}  // namespace

std::optional<std::string> LongIdentifierAt(std::string_view text) {
  if (!text.empty() && text[0] == '`') return BackQuoted(text);
  size_t n = 0;
  bool number = true;
  for (; n < text.size() && IsNameByte(text[n]); ++n) number = number && IsDigit(text[n]);
  // Digits alone are no name: 123 gives nullopt, while 1a goes on to the length check. An empty
  // run also ends here, as number starts out true.
  if (number) return std::nullopt;
  return Longer(std::string(text.substr(0, n)));
}

}  // namespace trelun::mysql
