#pragma once
// Small text routines shared by the parsers and the built-in functions: the
// first word of a statement, identifiers and literals, and the reading and
// writing of numbers in text (sizes, radixes, hexadecimal, bit literals).
// None allocates except ParseStringLiteral.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/values/value_cell.h"

namespace trelun {

inline constexpr int kStatementWordSize = 13;  // at most 12 letters and a NUL
inline constexpr int kNameBufferSize = 65;     // at most 64 characters and a NUL

struct StatementHead {
  char word[kStatementWordSize];   // first word, case kept, NUL-terminated
  int word_length;
  int parentheses;                 // "(" skipped before the first word
  const char* comment_start;       // executable comment /*! ... */, or null
  const char* comment_end;         // position after its "*/"
  const char* after_word;          // position after the character that ended the word
};

// Strips trailing ";" and enclosing parentheses from the statement (writing
// NULs, moving `text` and shortening `length`), then reads its first word
// behind comments. Returns 0, 500 (bad start), 501 (bad character in the
// word) or 502 (word longer than 12 letters).
int32_t ParseStatementHead(char*& text, size_t& length, StatementHead& head);

// 0 invalid, 1 quoted (copied as is; back quotes upper-case a-z), 2 plain
// (upper-cased, letters, digits, "_", "#", "$"). `out` holds
// kNameBufferSize bytes.
inline constexpr int kNameInvalid = 0;
inline constexpr int kNameQuoted = 1;
inline constexpr int kNamePlain = 2;
int NormalizeIdentifier(const char* name, size_t length, char* out);

// A name in double, single or back quotes (1: the inner text, at most 63
// characters or 31 in short mode, back-quoted names upper-cased in short
// mode), or an unquoted word (2: copied with the same limits; reserved
// words are accepted, operators, punctuation and the empty word are not: 0).
// `out` holds kNameBufferSize bytes.
int ParseQuotedName(const char* name, size_t length, char* out, bool short_mode);

// 'text' (quotes included) into an owned VARCHAR of the inner text plus a
// NUL (length counts the NUL). 1 done; 0 not a literal or out of memory,
// the cell unchanged.
int ParseStringLiteral(const char* literal, size_t length, ValueCell& cell);

// 0 not numeric, 1 integer, 2 hexadecimal or size, 3 decimal with a point.
inline constexpr int kNumericNone = 0;
inline constexpr int kNumericInteger = 1;
inline constexpr int kNumericHexOrSize = 2;
inline constexpr int kNumericDecimal = 3;
int GetNumericKind(std::string_view text);

// Byte count of a size text such as 10K, 10kb, 2G, 1.5M, 0x10K; 0 when
// invalid.
int64_t ParseSizeValue(std::string_view text);

// Hexadecimal digits after a two-character prefix; wraps modulo 2^64.
uint64_t HexTextToInteger(std::string_view text);

// Reads digits in |radix| (2-36) with an optional leading "-", exactly;
// saturates at 2^64 - 1 (positive radix) or 2^63 - 1 (negative radix, where
// a negative text beyond that range gives the most negative value). A null
// text writes nothing.
void TextToIntegerRadix(const char* text, int32_t radix, int64_t* out);
uint64_t ReadRadixDigits(std::string_view text, int32_t radix);

// The value of one hexadecimal digit of either case, or -1.
int HexDigit(char c);

// Writes the digits of the value in |radix| (2-36), no NUL; returns the
// number of characters written (at most 65), 0 for a radix out of range.
int IntegerToTextRadix(int64_t value, int32_t radix, char* out);

// "b'0101'" for the n low bits (n clamped to 0-64), NUL-terminated;
// returns n + 3.
int FormatBitLiteral(uint64_t value, int bits, char* out);

// Two upper-case digits per byte, NUL-terminated. Returns 0.
int32_t BinaryToHex(const void* bytes, size_t count, char* out);
// Pairs of hexadecimal digits (blanks between them skipped) into bytes, at
// most `max_bytes`; 25 for any other character. A final unpaired digit is
// dropped.
int32_t HexToBinary(std::string_view text, unsigned char* out, size_t max_bytes, size_t* count);

// Removes trailing fraction zeros and a trailing point from NUL-terminated
// number text; text without a point is left alone. Returns 1.
int TrimFractionZeros(char* text);

// The first non-zero value, replaced by the last one when that is non-zero
// and smaller; 0 when all are zero.
int32_t GetMinNonZero(const int32_t* values, int count);

// Leading number of the text as a double (0 when none), independent of the
// locale.
double TextToDouble(std::string_view text);

}  // namespace trelun
