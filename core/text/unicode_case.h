#pragma once
// Letter case of UTF-8 text by the Unicode simple case mapping (one
// character to one character, from UnicodeData.txt: unicode_case_table.inc).
// Characters without a mapping, and bytes that form no well-formed UTF-8
// character, are kept as they are, so a changed text has as many characters
// as the original; its byte count may differ (U+023A has two bytes, its
// lower case U+2C65 three).
#include <cstddef>
#include <string_view>

namespace trelun {

enum class TextCase : bool { kLower, kUpper };

char32_t ChangeLetterCase(char32_t code_point, TextCase to);

// Bytes of `text` in the other case.
size_t CaseChangedSize(std::string_view text, TextCase to);

// Writes `text` in the other case to `out`, which holds CaseChangedSize
// bytes; returns the bytes written.
size_t WriteCaseChanged(std::string_view text, TextCase to, char* out);

}  // namespace trelun
