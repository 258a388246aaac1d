// The two path languages. Each parser reads the text once, left to right,
// and builds the step list in the document's pool.
#include "core/json/json_path.h"

#include <cstring>

#include "core/json/json_document.h"
#include "core/json/json_member_name.h"
#include "core/json/json_string_escape.h"
#include "core/json/json_text_check.h"

namespace trelun {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Builds the step list; `at` is the next byte of the path.
class PathBuilder {
 public:
  PathBuilder(CTrelunBufferPool& pool, const char* path, int32_t length) : s_(path), n_(length), pool_(pool) {}

  [[nodiscard]] int32_t Add(JsonPathStepKind kind, const char* text, int32_t length, int32_t index, int32_t upper) {
    auto* step = static_cast<JsonPathStep*>(pool_.AllocZero(sizeof(JsonPathStep) + static_cast<uint32_t>(length) + 1));
    if (step == nullptr) return kOutOfMemory;
    auto* own = reinterpret_cast<char*>(step + 1);
    if (length > 0) std::memcpy(own, text, static_cast<size_t>(length));
    *step = JsonPathStep{kind, length, index, upper, nullptr, own, nullptr, 0};
    (last_ == nullptr ? first_ : last_->next) = step;
    last_ = step;
    return kOk;
  }

  // A member step for the JSON string quoted[0..length).
  [[nodiscard]] int32_t AddMember(const char* quoted, int32_t length, int32_t index) {
    if (!IsJsonString(quoted, length)) return kJsonInvalidPath;
    if (const int32_t code = Add(JsonPathStepKind::kMember, quoted, length, index, 0); code != kOk) return code;
    const int32_t code = WrittenJsonName(pool_, last_->text, length, &last_->name, &last_->name_length);
    return code == kJsonMemberNameTooLong ? kJsonInvalidPath : code;
  }

  [[nodiscard]] int32_t AddIndex(int32_t from, int32_t to, JsonPathStepKind kind, int32_t upper) {
    return Add(kind, s_ + from, to - from, Number(from, to), upper);
  }

  [[nodiscard]] int32_t Finish(JsonPathStep** first) {
    if (const int32_t code = Add(JsonPathStepKind::kEnd, nullptr, 0, -1, 0); code != kOk) return code;
    *first = first_;
    return kOk;
  }

  // The value of the digits s[from..to), held at the largest index.
  int32_t Number(int32_t from, int32_t to) const {
    int64_t value = 0;
    for (int32_t i = from; i < to; ++i) {
      if (value < INT32_MAX) value = value * 10 + (s_[i] - '0');
    }
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  }

  bool AllDigits(int32_t from, int32_t to) const {
    for (int32_t i = from; i < to; ++i) {
      if (!IsDigit(s_[i])) return false;
    }
    return true;
  }

  // One past the closing quote of the string opening at s[at], or -1.
  int32_t StringEnd(int32_t at) const {
    for (int32_t k = at + 1; k < n_; ++k) {
      if (s_[k] == '"') return k + 1;
      if (s_[k] == '\\') ++k;
    }
    return -1;
  }

  int32_t SkipBlanks(int32_t at) const {
    while (at < n_ && IsJsonBlank(s_[at])) ++at;
    return at;
  }

  const char* s_;
  int32_t n_;

 private:
  // A string as a JSON text writes it: no raw control character, only the
  // escapes of RFC 8259.
  static bool IsJsonString(const char* q, int32_t n) {
    if (n < 2 || q[0] != '"' || q[n - 1] != '"') return false;
    for (int32_t k = 1; k < n - 1; ++k) {
      if (static_cast<unsigned char>(q[k]) < 0x20 || q[k] == '"') return false;
      if (q[k] == '\\') {
        const int32_t length = ReadJsonEscape(q, k, n - 1).length;
        if (length == 0) return false;
        k += length - 1;
      }
    }
    return true;
  }

  CTrelunBufferPool& pool_;
  JsonPathStep* first_ = nullptr;
  JsonPathStep* last_ = nullptr;
};

// MySQL's language, from the byte after "$".
class MysqlPathReader {
 public:
  explicit MysqlPathReader(PathBuilder& b) : b_(b), s_(b.s_), n_(b.n_) {}

  [[nodiscard]] int32_t Steps(int32_t p) {
    while (p < n_) {
      const char c = s_[p];
      int32_t code = kOk;
      if (IsJsonBlank(c)) {
        ++p;
        continue;
      }
      if (c == '*') {
        // "**" is MySQL's any-depth step, which is not taken.
        if (p + 1 < n_ && s_[p + 1] == '*') return kJsonInvalidPath;
        code = b_.Add(JsonPathStepKind::kIndex, "*", 1, -1, -1);
        ++p;
      } else if (c == '.') {
        code = Member(p + 1, &p);
      } else if (c == '[') {
        code = Bracket(p + 1, &p);
      } else {
        return kJsonInvalidPath;
      }
      if (code != kOk) return code;
    }
    return kOk;
  }

 private:
  [[nodiscard]] int32_t Member(int32_t at, int32_t* next) {
    const int32_t s = b_.SkipBlanks(at);
    if (s == n_) return kJsonInvalidPath;
    if (s_[s] == '"') {
      const int32_t e = b_.StringEnd(s);
      if (e < 0) return kJsonInvalidPath;
      *next = e;
      return b_.AddMember(s_ + s, e - s, -1);
    }
    int32_t e = s;
    while (e < n_ && s_[e] != '.' && s_[e] != '[') ++e;
    *next = e;
    while (e > s && IsJsonBlank(s_[e - 1])) --e;
    const int32_t length = e - s;
    if (length == 0) return kJsonInvalidPath;
    const bool wildcard = length == 1 && s_[s] == '*';
    // A name is a JSON string's content; a star inside one is the any-depth
    // step's, never a name.
    if (!wildcard && std::memchr(s_ + s, '*', static_cast<size_t>(length)) != nullptr) return kJsonInvalidPath;
    if (std::memchr(s_ + s, '"', static_cast<size_t>(length)) != nullptr) return kJsonInvalidPath;
    char quoted[2 * kMaxJsonNameLength + 8];
    if (length > kMaxJsonNameLength * 2) return kJsonInvalidPath;
    quoted[0] = '"';
    std::memcpy(quoted + 1, s_ + s, static_cast<size_t>(length));
    quoted[length + 1] = '"';
    return b_.AddMember(quoted, length + 2, wildcard ? 0 : -1);
  }

  // The content of "[...]" from `at`.
  [[nodiscard]] int32_t Bracket(int32_t at, int32_t* next) {
    const int32_t s = b_.SkipBlanks(at);
    int32_t k = s;
    while (k < n_ && (IsDigit(s_[k]) || s_[k] == '*' || IsJsonBlank(s_[k]))) ++k;
    if (k == n_) return kJsonInvalidPath;
    int32_t e = k;
    while (e > s && IsJsonBlank(s_[e - 1])) --e;
    if (s_[k] == ']') {
      *next = k + 1;
      if (e - s == 1 && s_[s] == '*') return b_.Add(JsonPathStepKind::kIndex, "*", 1, -1, -1);
      if (!b_.AllDigits(s, e)) return kJsonInvalidPath;
      return b_.AddIndex(s, e, JsonPathStepKind::kIndex, -1);
    }
    if ((s_[k] == 't' || s_[k] == 'T') && k + 3 < n_ && (s_[k + 1] == 'o' || s_[k + 1] == 'O') &&
        IsJsonBlank(s_[k + 2]) && k > s && IsJsonBlank(s_[k - 1])) {
      if (e == s || !b_.AllDigits(s, e)) return kJsonInvalidPath;
      int32_t u = b_.SkipBlanks(k + 3);
      const int32_t digits = u;
      while (u < n_ && IsDigit(s_[u])) ++u;
      if (u == digits || u - digits >= 32) return kJsonInvalidPath;
      const int32_t upper = b_.Number(digits, u);
      u = b_.SkipBlanks(u);
      if (u == n_ || s_[u] != ']') return kJsonInvalidPath;
      *next = u + 1;
      return b_.AddIndex(s, e, JsonPathStepKind::kRange, upper);
    }
    return kJsonInvalidPath;
  }

  PathBuilder& b_;
  const char* s_;
  int32_t n_;
};

}  // namespace

int32_t CTrelunJson::ParsePath(const char* path, int32_t length, JsonPathStep** first) {
  PathBuilder b(Pool(), path, length);
  int32_t p = b.SkipBlanks(0);
  if (p == length || path[p] != '$') return kJsonInvalidPath;
  if (const int32_t code = b.Add(JsonPathStepKind::kRoot, "$", 1, -1, 0); code != kOk) return code;
  p = b.SkipBlanks(p + 1);
  while (p < length) {
    if (path[p] == '.') {
      const int32_t s = b.SkipBlanks(p + 1);
      if (s == length || path[s] != '"') return kJsonInvalidPath;
      const int32_t e = b.StringEnd(s);
      if (e < 0) return kJsonInvalidPath;
      if (const int32_t code = b.AddMember(path + s, e - s, -1); code != kOk) return code;
      p = e;
    } else if (path[p] == '[') {
      const int32_t s = b.SkipBlanks(p + 1);
      int32_t k = s;
      while (k < length && path[k] != ']' && path[k] != '[' && path[k] != '.' && path[k] != '$' && path[k] != '"') ++k;
      if (k == length || path[k] != ']' || k == s) return kJsonInvalidPath;
      int32_t e = k;
      while (e > s && IsJsonBlank(path[e - 1])) --e;
      // A wildcard is MySQL's language only; any other non-digit is a bad subscript.
      for (int32_t i = s; i < e; ++i) {
        if (path[i] == '*') return kJsonInvalidPath;
      }
      if (!b.AllDigits(s, e)) return kJsonInvalidPathSubscript;
      if (const int32_t code = b.AddIndex(s, e, JsonPathStepKind::kIndex, 0); code != kOk) return code;
      p = k + 1;
    } else {
      return kJsonInvalidPath;  // a second "$", an unquoted name, a wildcard
    }
    p = b.SkipBlanks(p);
  }
  return b.Finish(first);
}

int32_t CMysqlJson::ParsePath(const char* path, int32_t length, JsonPathStep** first) {
  PathBuilder b(Pool(), path, length);
  const int32_t p = b.SkipBlanks(0);
  if (p == length || path[p] != '$') return kJsonInvalidPath;
  if (const int32_t code = b.Add(JsonPathStepKind::kRoot, "$", 1, -1, 0); code != kOk) return code;
  MysqlPathReader reader(b);
  if (const int32_t code = reader.Steps(p + 1); code != kOk) return code;
  return b.Finish(first);
}

}  // namespace trelun
