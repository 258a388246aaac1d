#include "core/text/like_pattern.h"

#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/ascii_fold.h"
#include "core/text/utf8_char.h"
#include "platform/utf8_char.h"

namespace trelun {

namespace {

constexpr int kBufferTooSmall = 87;

// Writes compiled tokens to a caller's buffer without passing its capacity;
// without a buffer it only counts. A literal stays open, its count growing,
// until a wildcard follows.
class CompiledPatternWriter {
 public:
  CompiledPatternWriter(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void AnyChars() {
    if (last_ != kLikeAnyChars) Put(kLikeAnyChars);
    last_ = kLikeAnyChars;
  }
  void OneChar() {
    Put(kLikeOneChar);
    last_ = kLikeOneChar;
  }
  void Literal(const uint8_t* bytes, size_t count) {
    if (last_ != kLikeLiteral) {
      head_ = written_;
      literalSize_ = 0;
      const LikeLiteralHead head{kLikeLiteral, {}};
      PutBytes(&head, sizeof head);
      last_ = kLikeLiteral;
    }
    PutBytes(bytes, count);
    literalSize_ += static_cast<uint32_t>(count);
    if (fits_ && out_ != nullptr) {
      std::memcpy(out_ + head_ + offsetof(LikeLiteralHead, count), &literalSize_, sizeof literalSize_);
    }
  }
  // Ends the pattern with its NUL; false when the buffer was too small.
  bool Finish() {
    Put(kLikeEnd);
    return fits_;
  }
  size_t Written() const { return written_; }

 private:
  void Put(uint8_t byte) { PutBytes(&byte, 1); }
  void PutBytes(const void* bytes, size_t count) {
    if (count > capacity_ - std::min(written_, capacity_)) fits_ = false;
    if (fits_ && out_ != nullptr) std::memcpy(out_ + written_, bytes, count);
    written_ += count;
  }

  uint8_t* out_;
  size_t capacity_;
  size_t written_ = 0;
  bool fits_ = true;
  uint8_t last_ = kLikeEnd;
  size_t head_ = 0;
  uint32_t literalSize_ = 0;
};

// The escape character of a pattern: the ESCAPE text's first character,
// else a backslash unless backslashes are ordinary; none at all for an
// empty ESCAPE text.
struct EscapeCharacter {
  const uint8_t* bytes;
  size_t size;  // 0: nothing escapes
};

EscapeCharacter EscapeOf(const char* escape, bool noBackslashEscapes) {
  static constexpr uint8_t kBackslash[1] = {'\\'};
  if (escape == nullptr) return {kBackslash, noBackslashEscapes ? 0u : 1u};
  const auto* bytes = reinterpret_cast<const uint8_t*>(escape);
  return {bytes, Utf8CharSize(bytes, strnlen(escape, 4))};
}

// Consumes one character (as LIKE counts them) of text from position at.
inline size_t NextCharacter(const uint8_t* text, size_t size, size_t at) {
  return at + Utf8CharSize(text + at, size - at);
}

// How many leading bytes of a literal the text repeats.
inline size_t MatchingBytes(const uint8_t* literal, const uint8_t* text, size_t count, bool exact) {
  size_t i = 0;
  while (i < count && (exact ? literal[i] == text[i] : SameIgnoringAsciiCase(literal[i], text[i]))) ++i;
  return i;
}

// An ASCII letter in its other case; any other byte as it is.
inline uint8_t OtherLetterCase(uint8_t byte) {
  const uint8_t upper = FoldAsciiUpper(byte);
  return upper != byte ? upper : FoldAsciiLetter(byte);
}

// The first position from `from` on where a literal that begins with
// `first` can match. Only when `first` is not a continuation byte: such a
// byte starts a character wherever it stands, so every position that holds
// it is one the walk would step to, character by character.
size_t NextCandidate(const uint8_t* text, size_t size, size_t from, uint8_t first, bool exact) {
  if (platform::IsUtf8Continuation(first) || from >= size) return from;
  const uint8_t other = exact ? first : OtherLetterCase(first);
  if (other == first) {
    const void* at = std::memchr(text + from, first, size - from);
    return at == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(at) - text);
  }
  while (from < size && text[from] != first && text[from] != other) ++from;
  return from;
}

}  // namespace

int ConvertLikePattern(const char* pattern, int32_t length, const char* escape,
                       bool noBackslashEscapes, char* compiled, int32_t& compiledLength) {
  if (pattern == nullptr) return kNullArgument;
  if (length < 1) return kBadArgument;
  const auto* source = reinterpret_cast<const uint8_t*>(pattern);
  const size_t size = static_cast<size_t>(length) - 1;
  const EscapeCharacter e = EscapeOf(escape, noBackslashEscapes);
  const size_t capacity = compiled == nullptr ? SIZE_MAX : static_cast<size_t>(std::max(compiledLength, 0));
  CompiledPatternWriter writer(reinterpret_cast<uint8_t*>(compiled), capacity);
  size_t i = 0;
  while (i < size) {
    if (e.size > 0 && e.size <= size - i && std::memcmp(source + i, e.bytes, e.size) == 0) {
      i += e.size;
      if (i == size) {
        writer.Literal(e.bytes, e.size);  // at the very end it stands for itself
      } else {
        const size_t count = Utf8CharSize(source + i, size - i);
        writer.Literal(source + i, count);
        i += count;
      }
    } else if (source[i] == '%') {
      writer.AnyChars();
      ++i;
    } else if (source[i] == '_') {
      writer.OneChar();
      ++i;
    } else {
      writer.Literal(source + i, 1);
      ++i;
    }
  }
  if (!writer.Finish() || writer.Written() > static_cast<size_t>(INT32_MAX)) return kBufferTooSmall;
  compiledLength = static_cast<int32_t>(writer.Written());
  return kOk;
}

int32_t MatchLikePattern(const char* text, int32_t textLength, const char* pattern,
                         int32_t patternLength, int32_t caseRule) {
  if (text == nullptr || textLength <= 0) return -1;
  if (pattern == nullptr || patternLength < 0) return -1;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const auto* p = reinterpret_cast<const uint8_t*>(pattern);
  size_t textSize = static_cast<size_t>(textLength);
  while (textSize > 0 && t[textSize - 1] == 0) --textSize;
  const size_t patternSize = static_cast<size_t>(patternLength);
  const bool exact = caseRule == kLikeExactCase;

  // Greedy walk with one resume point: the token after the most recent "%"
  // and the text position it was last tried at. A later "%" supersedes an
  // earlier one, so the walk never needs more than one resume point.
  size_t ti = 0;
  LikeToken token = ReadLikeToken(p, patternSize, 0);
  LikeToken resumeToken{};
  size_t resumeText = 0;
  bool haveResume = false;
  for (;;) {
    if (token.kind == kLikeAnyChars) {
      token = resumeToken = ReadLikeToken(p, patternSize, token.next);
      resumeText = ti;
      haveResume = true;
      continue;
    }
    if (ti == textSize) break;
    if (token.kind == kLikeOneChar) {
      ti = NextCharacter(t, textSize, ti);
      token = ReadLikeToken(p, patternSize, token.next);
      continue;
    }
    if (token.kind == kLikeLiteral) {
      const size_t available = std::min(token.size, textSize - ti);
      const size_t matched = MatchingBytes(token.bytes, t + ti, available, exact);
      if (matched == token.size) {
        ti += matched;
        token = ReadLikeToken(p, patternSize, token.next);
        continue;
      }
      if (matched == available) return -1;  // the text ends inside the literal
    }
    // A literal that differs, or text left at the end of the pattern: the
    // last "%" takes one more character.
    if (!haveResume) return -1;
    resumeText = NextCharacter(t, textSize, resumeText);
    if (resumeToken.kind == kLikeLiteral && resumeToken.size > 0) {
      resumeText = NextCandidate(t, textSize, resumeText, resumeToken.bytes[0], exact);
    }
    ti = resumeText;
    token = resumeToken;
  }
  // The text is used up: only "%" may be left of the pattern.
  while (token.kind == kLikeAnyChars) token = ReadLikeToken(p, patternSize, token.next);
  return token.kind == kLikeEnd ? 0 : -1;
}

}  // namespace trelun
