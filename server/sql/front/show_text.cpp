#include "server/sql/front/show_text.h"

#include <cstring>

namespace trelun {

bool ShowText::Append(std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > kLimit - size_) return false;
  std::memcpy(text_ + size_, part.data(), part.size());
  size_ += part.size();
  return true;
}

bool ShowText::AppendQuoted(std::string_view value, char quote, bool escapeBackslashes) {
  const size_t before = size_;
  const char quoteText[] = {quote, '\0'};
  bool fits = Append(quoteText);
  for (size_t i = 0; fits && i < value.size(); ++i) {
    const char c = value[i];
    if (c == quote) {
      fits = Append({quoteText, 1});
    } else if (c == '\\' && escapeBackslashes) {
      fits = Append("\\");
    }
    if (fits) fits = Append({&value[i], 1});
  }
  if (fits) fits = Append(quoteText);
  if (!fits) {
    std::memset(text_ + before, 0, size_ - before);
    size_ = before;
  }
  return fits;
}

bool ShowText::AppendLiteral(std::string_view value, bool noBackslashEscapes) {
  return AppendQuoted(value, '\'', !noBackslashEscapes);
}

bool ShowText::AppendIdentifier(std::string_view value) { return AppendQuoted(value, '`', false); }

}  // namespace trelun
