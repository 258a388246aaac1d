#include "client/parser/statement_head_reader.h"

#include "core/common/result_codes.h"
#include "core/parse/comment_rules.h"

namespace trelun::client {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the text up to `end` only; past it every character reads as NUL.
class HeadScanner {
 public:
  HeadScanner(const char* text, size_t length) : text_(text), end_(text + length) {}

  char At(const char* q) const { return q < end_ ? *q : '\0'; }
  const char* End() const { return end_; }

  const char* SkipLine(const char* p) const {
    while (At(p) != '\0' && At(p) != '\r' && At(p) != '\n') ++p;
    return p;
  }
  // Just past the next "*/" from `p`, or the end.
  const char* PastClose(const char* p) const {
    while (At(p) != '\0' && !(At(p) == '*' && At(p + 1) == '/')) ++p;
    return At(p) == '\0' ? end_ : p + 2;
  }
  // Where the statement of an executable comment at `open` ("/*!") begins,
  // or null when its version puts it above this server's.
  const char* HintStart(const char* open) const {
    const char* q = open + 3;
    while (IsBlank(At(q))) ++q;
    if (!IsDigit(At(q))) return q;
    size_t i = static_cast<size_t>(q - text_);
    const uint64_t version = ReadCommentVersion(text_, static_cast<size_t>(end_ - text_), i);
    if (version > kExecutableCommentVersion) return nullptr;
    q = text_ + i;
    while (At(q) != '\0' && !IsBlank(At(q))) ++q;
    return q;
  }

 private:
  const char* text_;
  const char* end_;
};

}  // namespace

int32_t ReadStatementHead(char*& text, size_t& length, StatementHead& head) {
  head = StatementHead{};
  TrimStatementText(text, length);
  const HeadScanner s(text, length);
  const char* p = text;
  int n = 0;
  while (true) {
    const char c = s.At(p);
    if (c == '\0') break;
    if (c == '-' && s.At(p + 1) == '-') {
      p = s.SkipLine(p);
      n = 0;
      continue;
    }
    if (c == '/' && s.At(p + 1) == '*') {
      const char* hint = s.At(p + 2) == '!' ? s.HintStart(p) : nullptr;
      if (hint != nullptr) {
        head.comment_start = hint;
        head.comment_end = s.PastClose(hint);
        p = hint;
      } else {
        p = s.PastClose(p + 2);
      }
      n = 0;
      continue;
    }
    // A lone '-' or '/' is passed over; the word goes on behind it.
    if (c == '-' || c == '/') {
      ++p;
      continue;
    }
    if (IsLetter(c)) {
      if (n == kStatementWordSize - 1) return kBadStatementWord;
      head.word[n++] = c;
      ++p;
      continue;
    }
    if (n > 0) {
      if (IsBlank(c) || c == ':') {
        head.after_word = p + 1;
        break;
      }
      if (c == '*') {
        head.after_word = p;
        break;
      }
      return kBadStatementCharacter;
    }
    if (c == '(') {
      ++head.parentheses;
    } else if (!IsBlank(c)) {
      return kBadStatementStart;
    }
    ++p;
  }
  head.word[n] = '\0';
  head.word_length = n;
  if (head.after_word == nullptr) head.after_word = p;
  return kOk;
}

}  // namespace trelun::client
