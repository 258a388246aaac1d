#pragma once
// Whether a text is wholly a number, as a text turned into a number must be
// to pass without a condition: MySQL reads the number a text begins with and
// warns about the rest (1292 "Truncated incorrect INTEGER value: 'abc'").
#include <cstdint>
#include <string_view>

namespace trelun {

// The number a text is read as.
enum class NumberTextKind : uint8_t { kInteger, kDecimal, kDouble };

// True when all of `text` (up to a NUL; blanks before and after allowed) is
// one number of the kind: [+-]digits; for DECIMAL also a point with digits
// on either side; for DOUBLE also an exponent (e or E, sign, digits).
bool IsWholeNumberText(std::string_view text, NumberTextKind kind);

// True when `text` (after blanks) begins with a number: [+-] and a digit,
// or a point and a digit.
bool StartsWithNumber(std::string_view text);

// The name MySQL gives the kind in its messages: "INTEGER", "DECIMAL",
// "DOUBLE".
const char* NumberTextKindName(NumberTextKind kind);

// Raises warning 1292 "Truncated incorrect <KIND> value: '<text>'" in the
// running statement's diagnostics area when `text` is not wholly a number.
void NoteTruncatedNumberText(std::string_view text, NumberTextKind kind);

}  // namespace trelun
