#pragma once
// How a text value is written into JSON output, and how a JSON scalar is read
// back into plain text.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// How a text goes into JSON output.
enum class JsonValueKind : uint8_t {
  kEmpty = 0,         // nothing after trimming: two double quotes (nothing raw)
  kNumber = 1,        // digits as a JSON number writes them (no sign, leading zero or bare point): as it is
  kPlainString = 2,   // a string needing no escapes: between double quotes
  kEscapedString = 3, // a string needing escapes: escaped, between double quotes
  kJson = 4,          // an object or array that CheckJsonText accepts: as it is
};

// The JSON form of t[0..n): the trimmed range [start, end] (end < start when
// nothing is left), the output size without the terminating NUL, and the
// kind. Returns kOk, kInvalidJsonText when the trimmed text opens an object
// or array that it does not close, or kOutOfMemory when the escaped string
// would be 2 GiB or more. A text that looks like an object or array but is
// not valid JSON is written as a string.
//
// A string needs escapes when it holds a control character (U+0000 to
// U+001F), a double quote that is not part of an escape pair, or a backslash
// not followed by a double quote or a backslash: then every control
// character, double quote and backslash is escaped (\b \f \n \r \t, other
// control characters as \u00XX; json_string_escape.h). Otherwise its escape
// pairs are taken as already written.
[[nodiscard]] int32_t GetJsonValueLength(const char* t, int32_t n, int32_t* start, int32_t* end, int32_t* size,
                                         JsonValueKind* kind, bool allow_literals);

// Writes t[start..end] as `kind` says, then a NUL; raw leaves out the
// quotes of strings. `out` holds the size that GetJsonValueLength gave plus
// one. Returns kOk.
[[nodiscard]] int32_t WriteJsonValue(const char* t, char* out, int32_t start, int32_t end, JsonValueKind kind,
                                     bool raw);

// The plain text of a JSON scalar t[0..n): blanks (and trailing NULs) are
// trimmed; an object or array is copied as it is; otherwise one leading and
// one trailing double quote are dropped and the escapes of RFC 8259 become
// their character, \uXXXX (and a surrogate pair) in UTF-8; a backslash
// before anything else gives the character behind it, and a backslash at the
// end stays. The result is never longer than the text. With `out` null only
// the length is computed: then a text without escapes (or an object, array or
// empty text) answers n, enough for any result. The output is not
// NUL-terminated. Returns kOk.
[[nodiscard]] int32_t UnquoteJsonText(const char* t, int32_t n, char* out, int32_t* length);

}  // namespace trelun
