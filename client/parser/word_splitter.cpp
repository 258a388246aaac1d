// The client's word splitter: quotes without escapes (a doubled '' stays
// inside a single-quoted word), C and line comments dropped, the operators
// of two characters kept whole, numbers with a point kept as one word.
#include <cstring>

#include "client/parser/parse_sql.h"
#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsSingleWord(char c) {
  return c == '(' || c == ')' || c == '?' || c == '@' || c == '[' || c == ']' || c == ',' || c == ';';
}

// One pass over text[start, end): the pending word and the quote it is in.
class Splitter {
 public:
  Splitter(ClientSqlParser& parser, const char* text, size_t end, TokenList& list)
      : p_(parser), t_(text), end_(end), list_(list) {}

  int32_t Run(size_t start) {
    size_t i = start;
    while (i < end_) {
      const int32_t rc = quote_ != '\0' ? InQuote(i) : OutsideQuote(i);
      if (rc != kOk) return rc;
    }
    if (pending_ == kNone) return kOk;
    if (end_ - pending_ == 1 && t_[pending_] == ';') return kOk;
    return Add(pending_, end_ - pending_);
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  char At(size_t i) const { return i < end_ ? t_[i] : '\0'; }

  int32_t Add(size_t from, size_t length) {
    pending_ = kNone;
    return p_.AddWord(t_ + from, static_cast<int32_t>(from), static_cast<uint32_t>(length), list_);
  }
  int32_t AddPending(size_t until) { return pending_ == kNone ? kOk : Add(pending_, until - pending_); }
  // The pending word, then text[i, i + n) as a word of its own.
  int32_t AddOperator(size_t& i, size_t n) {
    if (int32_t rc = AddPending(i); rc != kOk) return rc;
    const int32_t rc = Add(i, n);
    i += n;
    return rc;
  }

  int32_t InQuote(size_t& i) {
    const char c = t_[i];
    if (c == quote_ && quote_ == '\'' && At(i + 1) == '\'') {
      i += 2;
      return kOk;
    }
    ++i;
    if (c != quote_) return kOk;
    quote_ = '\0';
    return Add(pending_, i - pending_);
  }

  bool PendingIsDigits(size_t i) const {
    for (size_t k = pending_; k < i; ++k) {
      if (!IsDigit(t_[k])) return false;
    }
    return true;
  }

  // A number from `from` whose point is at i: it runs over the digits
  // behind the point and ends before the first other character.
  int32_t Number(size_t from, size_t& i) {
    size_t k = i + 1;
    while (k < end_ && IsDigit(t_[k])) ++k;
    pending_ = kNone;
    i = k;
    return Add(from, k - from);
  }

  int32_t OutsideQuote(size_t& i) {
    const char c = t_[i];
    const char next = At(i + 1);
    switch (c) {
      case '\'':
      case '`':
        if (int32_t rc = AddPending(i); rc != kOk) return rc;
        quote_ = c;
        pending_ = i++;
        return kOk;
      case '"':
        if (pending_ == kNone) {
          quote_ = c;
          pending_ = i;
        }
        ++i;
        return kOk;
      case '.':
        if (IsDigit(next) && (pending_ == kNone || PendingIsDigits(i))) {
          return Number(pending_ == kNone ? i : pending_, i);
        }
        return AddOperator(i, 1);
      case '|':
        if (next == '|') return AddOperator(i, 2);
        break;
      case '!':
      case ':':
      case '<':
      case '>':
        return AddOperator(i, next == '=' || (c == '<' && (next == '>' || next == '-')) ? 2 : 1);
      case '/':
        if (next == '*') return Comment(i);
        return AddOperator(i, 1);
      case '*':
      case '+':
      case '=':
        return AddOperator(i, 1);
      case '-':
        if (next == '-') return LineComment(i);
        return AddOperator(i, next == '>' ? 2 : 1);
      default:
        if (IsBlank(c)) {
          const int32_t rc = AddPending(i);
          ++i;
          return rc;
        }
        if (IsSingleWord(c)) return AddOperator(i, 1);
        break;
    }
    if (pending_ == kNone) pending_ = i;
    ++i;
    return kOk;
  }

  // "/*" up to and including the next '/' behind a '*' (the opening '*'
  // counts), or to the end.
  int32_t Comment(size_t& i) {
    if (int32_t rc = AddPending(i); rc != kOk) return rc;
    size_t k = i + 2;
    while (k < end_ && !(t_[k] == '/' && t_[k - 1] == '*')) ++k;
    i = k < end_ ? k + 1 : end_;
    return kOk;
  }

  int32_t LineComment(size_t& i) {
    if (int32_t rc = AddPending(i); rc != kOk) return rc;
    while (i < end_ && t_[i] != '\r' && t_[i] != '\n') ++i;
    return kOk;
  }

  ClientSqlParser& p_;
  const char* t_;
  size_t end_;
  TokenList& list_;
  size_t pending_ = kNone;
  char quote_ = '\0';
};

}  // namespace

int32_t ClientSqlParser::SplitWords(const char* text, size_t length, size_t start, TokenList& list) {
  const size_t end = strnlen(text, length);
  list.end = end;
  if (start >= end) return kOk;
  return Splitter(*this, text, end, list).Run(start);
}

int32_t ClientSqlParser::GrowTokens(TokenList& list) {
  const int32_t grown = list.capacity == 0 ? 64 : list.capacity * 2;
  if (grown <= list.capacity) return kOutOfMemory;
  // One zero entry more than the capacity: the word past the last is none.
  const auto slots = static_cast<uint32_t>(grown) + 1;
  uint8_t* words = nullptr;
  uint8_t* offsets = nullptr;
  uint8_t* lengths = nullptr;
  uint8_t* ids = nullptr;
  if (document_.AllocTempBuffer(slots * sizeof(char*), words, true) != kOk ||
      document_.AllocTempBuffer(slots * sizeof(int32_t), offsets, true) != kOk ||
      document_.AllocTempBuffer(slots * sizeof(uint32_t), lengths, true) != kOk ||
      document_.AllocTempBuffer(slots * sizeof(KeywordID), ids, true) != kOk) {
    return kOutOfMemory;
  }
  const auto n = static_cast<size_t>(list.count);
  if (n > 0) {
    std::memcpy(words, list.words, n * sizeof(char*));
    std::memcpy(offsets, list.offsets, n * sizeof(int32_t));
    std::memcpy(lengths, list.lengths, n * sizeof(uint32_t));
    std::memcpy(ids, list.ids, n * sizeof(KeywordID));
  }
  list.words = reinterpret_cast<char**>(words);
  list.offsets = reinterpret_cast<int32_t*>(offsets);
  list.lengths = reinterpret_cast<uint32_t*>(lengths);
  list.ids = reinterpret_cast<KeywordID*>(ids);
  list.capacity = grown;
  return kOk;
}

int32_t ClientSqlParser::AddWord(const char* characters, int32_t offset, uint32_t length, TokenList& list) {
  if (int32_t rc = InsertWord(characters, length, list.count, list); rc != kOk) return rc;
  list.offsets[list.count - 1] = offset;
  return kOk;
}

int32_t ClientSqlParser::InsertWord(const char* characters, uint32_t length, int32_t index, TokenList& list) {
  if (list.count == list.capacity) {
    if (int32_t rc = GrowTokens(list); rc != kOk) return rc;
  }
  uint8_t* copy = nullptr;
  if (length == UINT32_MAX || document_.AllocTempBuffer(length + 1, copy, true) != kOk) return kOutOfMemory;
  if (length > 0) std::memcpy(copy, characters, length);
  if (index < 0) index = 0;
  if (index > list.count) index = list.count;
  const auto tail = static_cast<size_t>(list.count - index);
  std::memmove(list.words + index + 1, list.words + index, tail * sizeof(char*));
  std::memmove(list.offsets + index + 1, list.offsets + index, tail * sizeof(int32_t));
  std::memmove(list.lengths + index + 1, list.lengths + index, tail * sizeof(uint32_t));
  list.words[index] = reinterpret_cast<char*>(copy);
  list.offsets[index] = 0;
  list.lengths[index] = length;
  ++list.count;
  return kOk;
}

}  // namespace trelun::client
