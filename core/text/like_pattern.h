#pragma once
// LIKE patterns. The parser compiles a pattern once (ConvertLikePattern);
// values are then matched against it many times.
//
// Compiled form: a sequence of tokens, each led by its kind byte:
//   kLikeAnyChars  "%", any sequence of characters, none included (a run of
//                  "%" is one token);
//   kLikeOneChar   "_", exactly one character;
//   kLikeLiteral   a LikeLiteralHead, then that many literal bytes, escapes
//                  resolved (two literals never follow each other).
// A NUL follows the last token. Every byte of the user's pattern that is
// not an unescaped "%" or "_" lands inside a literal, so no byte of a
// pattern or of a text can be taken for a wildcard.
//
// A character of the matched text is a byte from 0xC0 up with the
// continuation bytes that follow it, or any other single byte, so "_" takes
// a whole UTF-8 character. The readers of the compiled form are bounded by
// the lengths they are given, whatever the bytes: a token that would run
// past the end, like a NUL or any other unknown kind byte, ends the pattern.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

inline constexpr uint8_t kLikeEnd = 0;
inline constexpr uint8_t kLikeAnyChars = 1;
inline constexpr uint8_t kLikeOneChar = 2;
inline constexpr uint8_t kLikeLiteral = 3;

// Head of a literal token. The compiled form never leaves the process, so
// the count is in the host's byte order.
struct LikeLiteralHead {
  uint8_t kind;      // kLikeLiteral
  uint8_t count[4];  // literal bytes that follow, uint32
};
static_assert(sizeof(LikeLiteralHead) == 5);
static_assert(offsetof(LikeLiteralHead, count) == 1);

// One token of a compiled pattern.
struct LikeToken {
  uint8_t kind;          // kLikeEnd at the end of the pattern
  const uint8_t* bytes;  // a literal's bytes
  size_t size;           // a literal's byte count
  size_t next;           // offset of the token after this one
};

// The token at offset `at` of a compiled pattern of `size` bytes.
inline LikeToken ReadLikeToken(const uint8_t* pattern, size_t size, size_t at) {
  const LikeToken end{kLikeEnd, nullptr, 0, at};
  if (at >= size) return end;
  const uint8_t kind = pattern[at];
  if (kind == kLikeAnyChars || kind == kLikeOneChar) return {kind, nullptr, 0, at + 1};
  if (kind != kLikeLiteral || size - at < sizeof(LikeLiteralHead)) return end;
  uint32_t count;
  std::memcpy(&count, pattern + at + offsetof(LikeLiteralHead, count), sizeof count);
  const size_t start = at + sizeof(LikeLiteralHead);
  if (count > size - start) return end;
  return {kLikeLiteral, pattern + start, count, start + count};
}

// Case rule of MatchLikePattern: kLikeExactCase compares literals byte for
// byte; any other value folds the ASCII letters.
inline constexpr int32_t kLikeExactCase = 1;

// Compiles a pattern of length bytes, its NUL counted (the bytes before it
// are the pattern). escape points to the ESCAPE character (one UTF-8
// character, NUL-terminated) or is null. Without it a backslash escapes the
// next character unless noBackslashEscapes is set; with it the backslash
// is an ordinary character, and an empty escape text means no escaping at
// all. An escape character at the very end of the pattern stands for
// itself.
// With compiled null, compiledLength receives the bytes the compiled
// pattern needs, its NUL included (a size query). Otherwise compiled holds
// compiledLength bytes: the compiled pattern and its NUL are written there
// and compiledLength receives that count. Returns 0, 4 for a null pattern,
// 25 for a length below 1, 87 when compiled is too small (nothing past
// compiledLength is written).
int ConvertLikePattern(const char* pattern, int32_t length, const char* escape,
                       bool noBackslashEscapes, char* compiled, int32_t& compiledLength);

// 0 when the whole text matches the whole compiled pattern, -1 when not.
// textLength counts the text's NUL (trailing NULs are not part of the text);
// a null text or a length of 0 or below matches nothing. patternLength is
// the compiled pattern's length, with or without its NUL; the empty pattern
// matches only the empty text.
int32_t MatchLikePattern(const char* text, int32_t textLength, const char* pattern,
                         int32_t patternLength, int32_t caseRule);

}  // namespace trelun
