#pragma once
// LIKE patterns. The parser rewrites a pattern once into the compiled form
// (ConvertLikePattern); values are then matched against it many times.
//
// Compiled form: byte kLikeAnyChars stands for "%" (any sequence of
// characters, none included), byte kLikeOneChar for "_" (exactly one
// character); every other byte is a literal, escapes resolved; a run of "%"
// is stored as one. The stored length counts a terminating NUL.
//
// A character of the matched text is a byte from 0xC0 up with the
// continuation bytes that follow it, or any other single byte, so "_" takes
// a whole UTF-8 character. The matcher is bounded by the lengths it is
// given, whatever the bytes.
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kLikeAnyChars = 1;
inline constexpr uint8_t kLikeOneChar = 2;

// Case rule of MatchLikePattern: kLikeExactCase compares literals byte for
// byte; any other value folds the ASCII letters.
inline constexpr int32_t kLikeExactCase = 1;

// Rewrites the pattern in place. length counts the pattern's NUL on entry
// and the compiled pattern's NUL on return. escape points to the ESCAPE
// character (one UTF-8 character, NUL-terminated) or is null; without it a
// backslash escapes the next character unless noBackslashEscapes is set.
// With an escape character a backslash still escapes "%" and "_" unless
// noBackslashEscapes is set; an empty escape text means no escaping at all.
// An escape at the very end is dropped.
// Returns 0, 4 for a null pattern, 25 for a length below 1.
int ConvertLikePattern(char* pattern, int32_t& length, const char* escape,
                       bool noBackslashEscapes);

// 0 when the whole text matches the whole compiled pattern, -1 when not.
// textLength counts the text's NUL (trailing NULs are not part of the text);
// a null text or a length of 0 or below matches nothing. patternLength is
// the compiled pattern's length without its NUL; the empty pattern matches
// only the empty text.
int32_t MatchLikePattern(const char* text, int32_t textLength, const char* pattern,
                         int32_t patternLength, int32_t caseRule);

}  // namespace trelun
