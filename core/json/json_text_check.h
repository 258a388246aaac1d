#pragma once
// Validation of JSON object and array text before it is stored or embedded.
//
// The accepted form is JSON as RFC 8259 writes it, within the system's own
// limits: string escapes are those of RFC 8259 (json_string_escape.h: a
// surrogate escape only in a high-low pair), and raw control characters
// (U+0000 to U+001F) inside strings are refused; a number is an
// optional minus, an integer part without leading zeros, an optional point
// with digits behind it and an optional exponent (no leading '+'); the literals true, false and
// null only when the caller allows them; object keys are strings; nesting
// deeper than kMaxJsonDepth is refused, without recursion.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

inline constexpr int kMaxJsonDepth = 1024;

// Checks s[0..last]: kOk when valid, kInvalidJsonText when not. Only a text
// that starts with "{" and ends with "}" at `last`, or starts with "[" and
// ends with "]", with something between, is examined; any other text (the
// empty object and array included) gives kOk.
[[nodiscard]] int32_t CheckJsonText(const char* s, int32_t last, bool allow_literals);

// Where the number that starts at s[from] ends (one past its last
// character, at most `end`), or -1 when none starts there:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, a number as RFC 8259
// writes it.
int32_t JsonNumberEnd(const char* s, int32_t from, int32_t end);

// Space, tab, line feed and carriage return: skipped between JSON tokens and
// trimmed from the ends of a value's text.
inline bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace trelun
