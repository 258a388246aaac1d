#pragma once
// Fixed-size text fields of records: a name or path zero-padded to the
// field's width. A text as wide as its field fills it with no terminator
// (a 64-byte name in a 64-byte field), so a reader is bound by the width,
// never by a NUL alone, and takes the whole field when it holds none.
#include <cstddef>
#include <string_view>

namespace trelun {

// The text of a field: up to its first NUL, or the whole field when full.
std::string_view ReadTextField(const char* field, size_t width);
template <size_t N>
std::string_view ReadTextField(const char (&field)[N]) {
  return ReadTextField(field, N);
}

// Writes `text` and zero-pads the rest of the field; a text of `width`
// bytes fills it. False, with the field zeroed, when the text is wider
// than the field or holds a NUL (a reader would see a shorter text).
[[nodiscard]] bool FillTextField(char* field, size_t width, std::string_view text);
template <size_t N>
[[nodiscard]] bool FillTextField(char (&field)[N], std::string_view text) {
  return FillTextField(field, N, text);
}

// A field's text with a terminator after it, for calls that take a
// NUL-ended name.
template <size_t N>
class TerminatedField {
 public:
  explicit TerminatedField(const char (&field)[N]) {
    const std::string_view text = ReadTextField(field);
    for (size_t k = 0; k < text.size(); ++k) text_[k] = text[k];
    text_[text.size()] = '\0';
    size_ = text.size();
  }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[N + 1];
  size_t size_ = 0;
};

}  // namespace trelun
