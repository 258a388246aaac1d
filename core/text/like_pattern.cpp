#include "core/text/like_pattern.h"

#include <cstring>

#include "core/text/ascii_fold.h"
#include "core/text/utf8_char.h"

namespace trelun {

namespace {

// Writes the compiled pattern over the source pattern; the write position
// never passes the read position.
class PatternRewriter {
 public:
  PatternRewriter(uint8_t* pattern, size_t size) : p_(pattern), size_(size) {}

  bool HasMore() const { return read_ < size_; }
  uint8_t Peek(size_t ahead = 0) const { return read_ + ahead < size_ ? p_[read_ + ahead] : 0; }
  bool StartsWith(const uint8_t* bytes, size_t count) const {
    return count <= size_ - read_ && std::memcmp(p_ + read_, bytes, count) == 0;
  }
  void Skip(size_t count) { read_ += count; }

  // Copies the character at the read position as literal bytes.
  void CopyCharacter() {
    const size_t count = Utf8CharSize(p_ + read_, size_ - read_);
    std::memmove(p_ + written_, p_ + read_, count);
    written_ += count;
    read_ += count;
  }
  void Write(uint8_t byte) { p_[written_++] = byte; }
  void WriteAnyChars() {
    if (written_ == 0 || p_[written_ - 1] != kLikeAnyChars) Write(kLikeAnyChars);
  }
  // Terminates the compiled pattern; returns its length with the NUL.
  size_t Finish() {
    p_[written_] = 0;
    return written_ + 1;
  }

 private:
  uint8_t* p_;
  size_t size_;
  size_t read_ = 0;
  size_t written_ = 0;
};

// Consumes one character (as LIKE counts them) of text from position at.
inline size_t NextCharacter(const uint8_t* text, size_t size, size_t at) {
  return at + Utf8CharSize(text + at, size - at);
}

}  // namespace

int ConvertLikePattern(char* pattern, int32_t& length, const char* escape,
                       bool noBackslashEscapes) {
  if (pattern == nullptr) return 4;
  if (length < 1) return 25;
  const auto* escapeBytes = reinterpret_cast<const uint8_t*>(escape);
  const size_t escapeSize =
      escapeBytes == nullptr ? 0 : Utf8CharSize(escapeBytes, strnlen(escape, 4));
  // ESCAPE '' turns escaping off altogether, backslash included.
  if (escape != nullptr && escapeSize == 0) noBackslashEscapes = true;
  PatternRewriter rewriter(reinterpret_cast<uint8_t*>(pattern), static_cast<size_t>(length - 1));
  while (rewriter.HasMore()) {
    if (escapeSize > 0 && rewriter.StartsWith(escapeBytes, escapeSize)) {
      rewriter.Skip(escapeSize);
      if (rewriter.HasMore()) rewriter.CopyCharacter();
      continue;
    }
    const uint8_t c = rewriter.Peek();
    if (c == '\\' && !noBackslashEscapes) {
      const uint8_t next = rewriter.Peek(1);
      if (escapeSize == 0) {
        rewriter.Skip(1);
        if (rewriter.HasMore()) rewriter.CopyCharacter();
        continue;
      }
      if (next == '%' || next == '_') {
        rewriter.Skip(2);
        rewriter.Write(next);
        continue;
      }
    }
    if (c == '%') {
      rewriter.Skip(1);
      rewriter.WriteAnyChars();
    } else if (c == '_') {
      rewriter.Skip(1);
      rewriter.Write(kLikeOneChar);
    } else {
      rewriter.Skip(1);
      rewriter.Write(c);
    }
  }
  length = static_cast<int32_t>(rewriter.Finish());
  return 0;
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

  // Greedy walk with one resume point: the most recent "%" and the text
  // position it was last tried at. A later "%" supersedes an earlier one,
  // so the walk never needs more than one resume point.
  size_t ti = 0, pi = 0;
  size_t resumePattern = 0, resumeText = 0;
  bool haveResume = false;
  while (ti < textSize) {
    if (pi < patternSize && p[pi] == kLikeAnyChars) {
      resumePattern = ++pi;
      resumeText = ti;
      haveResume = true;
    } else if (pi < patternSize && p[pi] == kLikeOneChar) {
      ti = NextCharacter(t, textSize, ti);
      ++pi;
    } else if (pi < patternSize &&
               (exact ? p[pi] == t[ti] : SameIgnoringAsciiCase(p[pi], t[ti]))) {
      ++ti;
      ++pi;
    } else if (haveResume) {
      resumeText = NextCharacter(t, textSize, resumeText);
      ti = resumeText;
      pi = resumePattern;
    } else {
      return -1;
    }
  }
  while (pi < patternSize && p[pi] == kLikeAnyChars) ++pi;
  return pi == patternSize ? 0 : -1;
}

}  // namespace trelun
