#pragma once
// LIMIT of a query block or a set operation, read by the server's parser and
// the client's alike: "n", "o, n", "n OFFSET o", or expressions (a '?')
// in those shapes. Constants above 2147483647 are held there.
//
// `Host` is the parser's side (W() as in hierarchy_clauses.h, with Id,
// Is, Text and Fail):
//   int32_t LimitPart(int32_t first, int32_t end, uint32_t& root);  one expression, the word at fault named
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_records.h"
#include "core/values/cell/number_text.h"

namespace trelun {

inline constexpr uint8_t kLimitConstants = 3;     // offset and count are integers
inline constexpr uint8_t kLimitExpressions = 33;  // offset and count are expression roots

struct LimitClause {
  uint8_t form = 0;
  int32_t offset = 0;  // rows to skip, or the offset expression's root (0: none)
  int32_t count = 0;   // rows to return, or the count expression's root
};

template <typename Host>
class LimitReader {
 public:
  LimitReader(Host& host, int32_t first, int32_t end) : h_(host), first_(first), end_(end) {}

  // 0, 563 for an empty or doubly separated clause, or the expression
  // parser's code. `limit` is written only on success.
  int32_t Run(LimitClause& limit) {
    const auto& w = h_.W();
    if (first_ < 0 || end_ > w.Tokens().count) return kSelectPagingError;
    if (first_ >= end_) return w.Fail(kSelectPagingError, end_);  // no count after LIMIT
    if (IsInteger(first_)) {
      if (end_ - first_ == 1) {
        limit = LimitClause{kLimitConstants, 0, CountValue(first_)};
        return kOk;
      }
      if (end_ - first_ == 3 && IsInteger(first_ + 2)) {
        if (w.Id(first_ + 1) == token::kComma) {
          limit = LimitClause{kLimitConstants, CountValue(first_), CountValue(first_ + 2)};
          return kOk;
        }
        if (w.Is(first_ + 1, "OFFSET")) {
          limit = LimitClause{kLimitConstants, CountValue(first_ + 2), CountValue(first_)};
          return kOk;
        }
      }
    }
    int32_t separator = -1;
    int32_t depth = 0;
    for (int32_t i = first_; i < end_; ++i) {
      const KeywordID id = w.Id(i);
      if (id == token::kOpenParen) ++depth;
      if (id == token::kCloseParen) --depth;
      if ((id == token::kComma && depth == 0) || w.Is(i, "OFFSET")) {
        if (separator >= 0) return w.Fail(kSelectPagingError, i);
        separator = i;
      }
    }
    LimitClause result{kLimitExpressions, 0, 0};
    int32_t code = kOk;
    if (separator < 0) {
      code = Part(first_, end_, result.count);
    } else if (w.Id(separator) == token::kComma) {
      code = Part(first_, separator, result.offset);
      if (code == kOk) code = Part(separator + 1, end_, result.count);
    } else {
      code = Part(first_, separator, result.count);
      if (code == kOk) code = Part(separator + 1, end_, result.offset);
    }
    if (code == kOk) limit = result;
    return code;
  }

 private:
  static constexpr int64_t kLimitMax = 2147483647;

  bool IsInteger(int32_t i) const { return GetNumericKind(h_.W().Text(i)) == kNumericInteger; }

  // A row count as written, held at the largest count a limit keeps.
  int32_t CountValue(int32_t i) const {
    int64_t value = 0;
    for (const char c : h_.W().Text(i)) {
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
      if (value > kLimitMax) return static_cast<int32_t>(kLimitMax);
    }
    return static_cast<int32_t>(value);
  }

  int32_t Part(int32_t first, int32_t end, int32_t& root) {
    root = 0;
    if (first >= end) return h_.W().Fail(kSelectPagingError, end);  // a separator with nothing beside it
    uint32_t tree = 0;
    const int32_t code = h_.LimitPart(first, end, tree);
    root = static_cast<int32_t>(tree);
    return code;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
};

}  // namespace trelun
