#pragma once
// Validation of JSON object and array text before it is stored or embedded.
//
// The accepted form is JSON with the system's own limits: string escapes are
// \" \\ \n \r \t only (raw tabs, line feeds and carriage returns inside
// strings are refused); a number is an optional sign, digits and at most one
// point (a point needs a digit or sign before it; no exponent); the literals
// true, false and null only when the caller allows them; object keys are
// strings; nesting deeper than kMaxJsonDepth is refused.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kInvalidJsonText = 8519;  // "Invalid JSON text"
inline constexpr int kMaxJsonDepth = 1024;

// Checks s[0..last]: 0 when valid, 8519 when not. Only a text that starts
// with "{" and ends with "}" at `last`, or starts with "[" and ends with "]",
// with something between, is examined; any other text (the empty object and
// array included) gives 0.
int32_t CheckJsonText(const char* s, int32_t last, bool allow_literals);

// Space, tab, line feed and carriage return: skipped between JSON tokens and
// trimmed from the ends of a value's text.
inline bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace trelun
