#pragma once
// The escapes of JSON string text, as RFC 8259 writes them: \" \\ \/ \b \f
// \n \r \t and \uXXXX (four hexadecimal digits of either case), where a high
// surrogate must be followed by an escaped low surrogate, the pair standing
// for one character beyond U+FFFF. The checker, the writer and the reader of
// JSON strings all go through here, so what one writes the others take.
#include <cstdint>

namespace trelun {

// One escape read from a text.
struct JsonEscape {
  int32_t length;        // bytes of the escape, its backslash included; 0 when none is valid there
  char32_t code_point;   // the character it stands for (never a surrogate)
};

// The escape whose backslash is at s[at], read only within s[0..end).
// Length 0 for an unknown escape letter, too few hexadecimal digits, a cut
// escape and a surrogate without its partner.
JsonEscape ReadJsonEscape(const char* s, int32_t at, int32_t end);

// Bytes a text byte takes inside a JSON string: 2 for a double quote, a
// backslash and the control characters with a short form (\b \f \n \r \t),
// 6 for the other control characters (\u00XX), 1 for any other byte.
int32_t JsonEscapedWidth(char c);

// Writes c as JsonEscapedWidth(c) says; returns the position behind it.
char* WriteJsonEscaped(char c, char* out);

}  // namespace trelun
