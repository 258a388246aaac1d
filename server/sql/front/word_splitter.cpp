/*
 * Scans the bytes from left to right while holding at most one pending word: ordinary characters
 * extend it, and blanks, operators, quotes and comments normally send it to the sink first, so
 * words arrive in text order. Run chooses between the general step and a number step that a
 * decimal point switches on; both work on the same index. The first code other than kOk from the
 * sink ends the scan. An executable comment is blanked out in the text itself, after the sink has
 * supplied a writable copy through the caller's own pointer.
 */
#include "server/sql/front/word_splitter.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/comment_rules.h"

namespace trelun {
namespace {

// Offset 0 is a valid start of a word, so zero cannot mean "no pending word".
constexpr size_t kNoWord = static_cast<size_t>(-1);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Splitter {
 public:
  Splitter(char*& text, size_t end, QuoteRules rules, WordSink& sink)
      : text_(text), end_(end), rules_(rules), sink_(sink) {}

  // When a step fails, `stop` is the index that step had reached, which can already lie behind the
  // word it was handing over. A word that runs up to the end has no character to end it, so the
  // last Flush sends it, as kWord even in number mode.
  int32_t Run(size_t start, size_t& stop) {
    size_t i = start;
    while (i < end_) {
      int32_t rc = number_mode_ ? NumberStep(i) : Step(i);
      if (rc != kOk) {
        stop = i;
        return rc;
      }
    }
    stop = i;
    return Flush(end_, TokenKind::kWord);
  }

 private:
  // Look-ahead past the range reads as NUL, which matches none of the characters compared, so
  // callers need no bounds check of their own.
  char At(size_t i) const { return i < end_ ? text_[i] : '\0'; }

  // Ends the pending word at `at`.
  int32_t Flush(size_t at, TokenKind kind) {
    number_mode_ = false;
    if (word_ == kNoWord) return kOk;
    const size_t from = word_;
    word_ = kNoWord;
    return sink_.AddWord(text_, from, at - from, kind, false);
  }

  int32_t Operator(size_t& i, size_t length) {
    if (int32_t rc = Flush(i, TokenKind::kWord); rc != kOk) return rc;
    const size_t from = i;
    i += length;
    return sink_.AddWord(text_, from, length, TokenKind::kOperator, false);
  }

  bool PendingDigitsOnly(size_t at) const {
    for (size_t k = word_; k < at; ++k) {
      if (!IsDigit(text_[k])) return false;
    }
    return true;
  }

  // The pending word is digits and an e: the sign at `at` belongs to its
  // exponent when a digit follows (1e-5 is one number).
  bool SignOfExponent(size_t at) const {
    // For 1e-5 with the word at offset 0, the sign is at 2: two characters are pending, the last
    // is e, and the one before it is a digit. In 1e-x no digit follows, so the minus is an
    // operator.
    if (word_ == kNoWord || at - word_ < 2 || !IsDigit(At(at + 1))) return false;
    const char e = text_[at - 1];
    if (e != 'e' && e != 'E') return false;
    for (size_t k = word_; k + 1 < at; ++k) {
      if (!IsDigit(text_[k])) return false;
    }
    return true;
  }

  // Entered once a decimal point has been taken into the word. It accepts further points too, so
  // 1.2.3 stays one word, and a sign only directly after an e. Flush turns the mode off without
  // moving `i`, so Step sees the ending character next.
  int32_t NumberStep(size_t& i) {
    const char c = text_[i];
    if (IsDigit(c) || c == '.') {
      ++i;
      return kOk;
    }
    if (c == 'e' || c == 'E') {
      ++i;
      if (At(i) == '+' || At(i) == '-') ++i;
      return kOk;
    }
    return Flush(i, TokenKind::kNumberEnded);  // the character is scanned again
  }

  int32_t Quoted(size_t& i) {
    size_t from = i;
    bool doubled = true;
    // In x'41' or b'01' the prefix belongs to the literal, so the word starts at the prefix, and
    // clearing word_ keeps the Flush below from sending it separately. The prefix must be the
    // whole pending word and touch the quote: in ax'41' the ax goes out as a word of its own.
    if (text_[i] == '\'' && word_ != kNoWord && i - word_ == 1) {
      const char prefix = text_[word_];
      if (prefix == 'B' || prefix == 'b' || prefix == 'X' || prefix == 'x') {
        from = word_;
        word_ = kNoWord;
        doubled = false;
      }
    }
    if (int32_t rc = Flush(i, TokenKind::kWord); rc != kOk) return rc;
    const QuotedSpan span = ScanQuoted(text_, end_, i, doubled, rules_);
    i = span.end;
    return sink_.AddWord(text_, from, span.end - from, span.closed ? TokenKind::kQuoted : TokenKind::kWord,
                         span.escaped);
  }

  void SkipLine(size_t& i) {
    while (i < end_ && text_[i] != '\r' && text_[i] != '\n') ++i;
    if (i < end_) ++i;
  }

  int32_t Comment(size_t& i) {
    if (int32_t rc = Flush(i, TokenKind::kWord); rc != kOk) return rc;
    size_t body = i + 3;
    bool executed = At(i + 2) == '!';
    if (executed) {
      while (body < end_ && IsBlank(text_[body])) ++body;
      if (IsDigit(At(body))) {
        executed = ReadCommentVersion(text_, end_, body) <= kExecutableCommentVersion;
        while (body < end_ && !IsBlank(text_[body])) ++body;
      }
    }
    if (!executed) {
      size_t k = i + 2;
      while (k < end_ && !(text_[k] == '*' && At(k + 1) == '/')) ++k;
      i = k < end_ ? k + 2 : end_;
      return kOk;
    }
    // The content is read as text: the markers become blanks in a private
    // copy, so that every later cut of the same text reads it the same way.
    if (int32_t rc = sink_.MakePrivate(text_, end_); rc != kOk) return rc;
    std::memset(text_ + i, ' ', body - i);
    for (size_t k = body; k + 1 < end_; ++k) {
      if (text_[k] == '*' && text_[k + 1] == '/') {
        text_[k] = ' ';
        text_[k + 1] = ' ';
        break;
      }
    }
    // The opening marker is blank now, so moving one byte on lets Step pass over the other blanks
    // and then read the content as ordinary text.
    i += 1;
    return kOk;
  }

  int32_t Step(size_t& i) {
    const char c = text_[i];
    const char next = At(i + 1);
    switch (c) {
      case '\'': case '"': case '`':
        return Quoted(i);
      // A NUL byte is passed over without a Flush: it neither starts a word nor ends a pending
      // one.
      case '\0':
        ++i;
        return kOk;
      case ' ': case '\t': case '\r': case '\n':
        ++i;
        return Flush(i - 1, TokenKind::kWord);
      case '!': case ':': case '<': case '>': {
        size_t length = 1;
        // The three-character <=> is tested first, since <= would match its beginning.
        if (c == '<' && next == '=' && At(i + 2) == '>') {
          length = 3;
        } else if (next == '=' || (c == '<' && (next == '>' || next == '<' || next == '-')) ||
                   (c == '>' && next == '>')) {
          length = 2;
        }
        return Operator(i, length);
      }
      case '#': {
        if (int32_t rc = Flush(i, TokenKind::kWord); rc != kOk) return rc;
        SkipLine(i);
        return kOk;
      }
      case '&': case '|':
        return Operator(i, next == c ? 2 : 1);
      case '/':
        if (next == '*') return Comment(i);
        return Operator(i, 1);
      case '+':
        if (SignOfExponent(i)) {
          ++i;
          return kOk;
        }
        return Operator(i, 1);
      case '%': case '*': case '=': case '^': case '~':
        return Operator(i, 1);
      case '-':
        if (SignOfExponent(i)) {
          ++i;
          return kOk;
        }
        if (next == '-' && DashesOpenComment(At(i + 2))) {
          if (int32_t rc = Flush(i, TokenKind::kWord); rc != kOk) return rc;
          SkipLine(i);
          return kOk;
        }
        if (next == '>') return Operator(i, At(i + 2) == '>' ? 3 : 2);
        return Operator(i, 1);
      case '.':
        // A point belongs to a number only before a digit and after nothing or digits alone: 1.5
        // and .5 are numbers, while t1.5 gives t1, the operator and 5.
        if ((word_ == kNoWord || PendingDigitsOnly(i)) && IsDigit(next)) {
          if (word_ == kNoWord) word_ = i;
          number_mode_ = true;
          ++i;
          return kOk;
        }
        return Operator(i, 1);
      case '(': case ')': case ',': case ';': case '?': case '[': case ']': case '@':
        return Operator(i, 1);
      default:
        if (word_ == kNoWord) word_ = i;
        ++i;
        return kOk;
    }
  }

  // A reference, so the copy made by MakePrivate reaches the caller as well. Positions are kept as
  // offsets and stay valid when the pointer changes.
  char*& text_;
  const size_t end_;
  const QuoteRules rules_;
  WordSink& sink_;
  size_t word_ = kNoWord;
  bool number_mode_ = false;
};

}  // namespace

int32_t SplitText(char*& text, size_t end, size_t start, QuoteRules rules, WordSink& sink, size_t& stop) {
  Splitter splitter(text, end, rules, sink);
  return splitter.Run(start, stop);
}

}  // namespace trelun
