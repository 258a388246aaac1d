#pragma once
// The SELECT text a SHOW or DESCRIBE is rewritten into. Every name or
// pattern the user typed enters it through AppendLiteral or
// AppendIdentifier, so that it stays one literal or one identifier and
// never adds SQL of its own. The text never passes kLimit bytes.
#include <cstddef>
#include <string_view>

namespace trelun {

class ShowText {
 public:
  static constexpr size_t kBufferSize = 1024;
  static constexpr size_t kLimit = 1020;

  // False, leaving the text as it was, when it would pass kLimit bytes.
  [[nodiscard]] bool Append(std::string_view part);
  // 'value' with its quotes doubled and, unless `noBackslashEscapes`, its
  // backslashes escaped.
  [[nodiscard]] bool AppendLiteral(std::string_view value, bool noBackslashEscapes);
  // `value` with its backquotes doubled.
  [[nodiscard]] bool AppendIdentifier(std::string_view value);

  char* data() { return text_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  [[nodiscard]] bool AppendQuoted(std::string_view value, char quote, bool escapeBackslashes);

  char text_[kBufferSize] = {};
  size_t size_ = 0;
};

}  // namespace trelun
