#include "server/sql/front/mask_passwords.h"

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/select_item_text.h"
#include "server/sql/front/word_splitter.h"

namespace trelun {
namespace {

struct Span {
  size_t offset;
  size_t length;
  TokenKind kind;
};

class SpanSink final : public WordSink {
 public:
  explicit SpanSink(std::vector<Span>& spans) : spans_(spans) {}
  int32_t AddWord(const char*, size_t offset, size_t length, TokenKind kind, bool) override {
    spans_.push_back(Span{offset, length, kind});
    return kOk;
  }
  // The text is a private copy already.
  int32_t MakePrivate(char*&, size_t) override { return kOk; }

 private:
  std::vector<Span>& spans_;
};

class SecretFinder {
 public:
  SecretFinder(const std::string& text, const std::vector<Span>& spans) : text_(text), spans_(spans) {}

  // Indexes of the words that hold secrets, in text order.
  std::vector<size_t> Find() const {
    std::vector<size_t> secrets;
    for (size_t i = 0; i < spans_.size(); ++i) {
      size_t secret = kNone;
      if (Is(i, "IDENTIFIED")) secret = AfterIdentified(i + 1);
      if (Is(i, "PASSWORD")) secret = AfterPassword(i + 1);
      if (secret != kNone && (secrets.empty() || secrets.back() < secret)) secrets.push_back(secret);
    }
    return secrets;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool Is(size_t i, const char* upper) const {
    if (i >= spans_.size() || spans_[i].length != std::strlen(upper)) return false;
    for (size_t k = 0; k < spans_[i].length; ++k) {
      char c = text_[spans_[i].offset + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upper[k]) return false;
    }
    return true;
  }

  // A word that can carry a secret: a literal or a bare word, but not the
  // PASSWORD( that a rule of its own masks.
  size_t Literal(size_t i) const {
    if (i >= spans_.size() || spans_[i].kind == TokenKind::kOperator) return kNone;
    if (Is(i, "PASSWORD") && Is(i + 1, "(")) return kNone;
    return i;
  }

  // IDENTIFIED [WITH plugin] BY [PASSWORD] secret | AS secret
  size_t AfterIdentified(size_t i) const {
    if (Is(i, "WITH")) i += 2;
    if (Is(i, "BY")) return Literal(Is(i + 1, "PASSWORD") && !Is(i + 2, "(") ? i + 2 : i + 1);
    if (Is(i, "AS")) return Literal(i + 1);
    return kNone;
  }

  // PASSWORD(secret), PASSWORD = secret, PASSWORD FOR account = secret
  size_t AfterPassword(size_t i) const {
    if (Is(i, "(")) return Literal(i + 1);
    if (Is(i, "=")) return Literal(i + 1);
    if (Is(i, "FOR")) {
      for (size_t k = i + 1; k < spans_.size() && !Is(k, ";"); ++k) {
        if (Is(k, "=")) return Literal(k + 1);
      }
    }
    return kNone;
  }

  const std::string& text_;
  const std::vector<Span>& spans_;
};

// Whether IDENTIFIED or PASSWORD occurs anywhere in the text, ASCII case
// ignored. Every word the finder looks for is a piece of the text compared
// so, hence a text holding neither holds no secret and need not be cut into
// words (most statements: this runs for each one logged). One pass, a word
// compared only where its first letter stands.
bool MentionsSecretWords(std::string_view text) {
  constexpr std::string_view kIdentified = "IDENTIFIED";
  constexpr std::string_view kPassword = "PASSWORD";
  for (size_t at = 0; at + kPassword.size() <= text.size(); ++at) {
    const char c = static_cast<char>(text[at] & ~0x20);  // upper case for letters
    if (c == 'P' && SameTextIgnoringCase(text.substr(at, kPassword.size()), kPassword)) return true;
    if (c == 'I' && at + kIdentified.size() <= text.size() &&
        SameTextIgnoringCase(text.substr(at, kIdentified.size()), kIdentified)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string MaskPasswords(std::string_view text, QuoteRules rules) {
  if (!MentionsSecretWords(text)) return std::string(text);
  std::string copy(text);
  std::vector<Span> spans;
  SpanSink sink(spans);
  char* words = copy.data();
  size_t stop = 0;
  (void)SplitText(words, copy.size(), 0, rules, sink, stop);  // the sink never fails
  const std::vector<size_t> secrets = SecretFinder(copy, spans).Find();
  if (secrets.empty()) return std::string(text);
  std::string masked;
  masked.reserve(text.size());
  size_t from = 0;
  for (size_t index : secrets) {
    const Span& span = spans[index];
    masked.append(text.substr(from, span.offset - from));
    masked.append(kMaskedSecret);
    from = span.offset + span.length;
  }
  masked.append(text.substr(from));
  return masked;
}

std::string_view TextWithPasswordsMasked(std::string_view text, std::string& room, QuoteRules rules) {
  if (!MentionsSecretWords(text)) return text;
  room = MaskPasswords(text, rules);
  return room;
}

}  // namespace trelun
