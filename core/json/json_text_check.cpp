#include "core/json/json_text_check.h"

#include <cstring>
#include <initializer_list>

#include "core/json/json_string_escape.h"

namespace trelun {

namespace {

enum class Expect : uint8_t { kValue, kValueOrClose, kKey, kKeyOrClose, kColon, kCommaOrClose };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The walk over one text; `i` is the next character, `end` one past the last.
class JsonChecker {
 public:
  JsonChecker(const char* s, int32_t end, bool allow_literals) : s_(s), end_(end), allow_(allow_literals) {}

  bool Run() {
    int32_t i = 0;
    while (i < end_) {
      const char c = s_[i];
      if (IsJsonBlank(c)) {
        ++i;
      } else if (c == '{' || c == '[') {
        if (!ExpectsValue() || depth_ == kMaxJsonDepth) return false;
        kinds_[depth_++] = c;
        expect_ = c == '{' ? Expect::kKeyOrClose : Expect::kValueOrClose;
        ++i;
      } else if (c == '}' || c == ']') {
        if (!Closes(c)) return false;
        --depth_;
        expect_ = Expect::kCommaOrClose;
        ++i;
        // The outer value ends the text.
        if (depth_ == 0) return i == end_;
      } else if (c == ',') {
        if (expect_ != Expect::kCommaOrClose) return false;
        expect_ = kinds_[depth_ - 1] == '{' ? Expect::kKey : Expect::kValue;
        ++i;
      } else if (c == ':') {
        if (expect_ != Expect::kColon) return false;
        expect_ = Expect::kValue;
        ++i;
      } else if (c == '"') {
        const bool key = expect_ == Expect::kKey || expect_ == Expect::kKeyOrClose;
        if (!key && !ExpectsValue()) return false;
        if (!SkipString(&i)) return false;
        expect_ = key ? Expect::kColon : Expect::kCommaOrClose;
      } else if (c == '-' || IsDigit(c)) {
        if (!ExpectsValue() || !SkipNumber(&i)) return false;
        expect_ = Expect::kCommaOrClose;
      } else if (IsLetter(c)) {
        if (!allow_ || !ExpectsValue() || !SkipLiteral(&i)) return false;
        expect_ = Expect::kCommaOrClose;
      } else {
        return false;  // a backslash or any other character outside strings
      }
    }
    return false;  // an object or array left open
  }

 private:
  bool ExpectsValue() const { return expect_ == Expect::kValue || expect_ == Expect::kValueOrClose; }

  bool Closes(char c) const {
    if (depth_ == 0) return false;
    const char open = kinds_[depth_ - 1];
    if (c == '}') return open == '{' && (expect_ == Expect::kKeyOrClose || expect_ == Expect::kCommaOrClose);
    return open == '[' && (expect_ == Expect::kValueOrClose || expect_ == Expect::kCommaOrClose);
  }

  // From the opening quote to behind the closing one.
  bool SkipString(int32_t* i) const {
    for (int32_t k = *i + 1; k < end_; ++k) {
      const char c = s_[k];
      if (c == '"') {
        *i = k + 1;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;  // a raw control character
      if (c == '\\') {
        const int32_t length = ReadJsonEscape(s_, k, end_).length;
        if (length == 0) return false;  // unknown, cut, or a lone surrogate
        k += length - 1;
      }
    }
    return false;  // unterminated
  }

  bool SkipNumber(int32_t* i) const {
    const int32_t after = JsonNumberEnd(s_, *i, end_);
    if (after < 0) return false;
    *i = after;
    return true;
  }

  bool SkipLiteral(int32_t* i) const {
    for (const char* word : {"true", "false", "null"}) {
      const auto n = static_cast<int32_t>(std::strlen(word));
      if (end_ - *i >= n && std::memcmp(s_ + *i, word, static_cast<size_t>(n)) == 0) {
        *i += n;
        return true;
      }
    }
    return false;
  }

  const char* s_;
  int32_t end_;
  bool allow_;
  Expect expect_ = Expect::kValue;
  int depth_ = 0;
  char kinds_[kMaxJsonDepth];
};

}  // namespace

int32_t JsonNumberEnd(const char* s, int32_t from, int32_t end) {
  auto digits = [&](int32_t k) {
    while (k < end && IsDigit(s[k])) ++k;
    return k;
  };
  int32_t k = from;
  if (k < end && s[k] == '-') ++k;
  const int32_t whole = k;
  k = digits(k);
  if (k == whole || (s[whole] == '0' && k - whole > 1)) return -1;
  if (k < end && s[k] == '.') {
    const int32_t fraction = ++k;
    k = digits(k);
    if (k == fraction) return -1;
  }
  if (k < end && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < end && (s[k] == '+' || s[k] == '-')) ++k;
    const int32_t exponent = k;
    k = digits(k);
    if (k == exponent) return -1;
  }
  return k;
}

int32_t CheckJsonText(const char* s, int32_t last, bool allow_literals) {
  if (s == nullptr || last <= 1) return kOk;
  const bool object = s[0] == '{' && s[last] == '}';
  const bool array = s[0] == '[' && s[last] == ']';
  if (!object && !array) return kOk;
  return JsonChecker(s, last + 1, allow_literals).Run() ? kOk : kInvalidJsonText;
}

}  // namespace trelun
