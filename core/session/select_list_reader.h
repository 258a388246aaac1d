#pragma once
// The select list of a query block, read by the server's parser and the
// client's alike: options, items split at the commas of their level,
// aliases with and without AS, and headings (a column shows its name,
// another item its alias, else its text as written).
//
// `Host` is the parser's side (besides W(), Name, ParseItem and
// WrittenText as in order_list_reader.h):
//   bool IsOperatorWord(int32_t i);                 word i is an operator of an expression
//   bool EndsWithOwnSyntax(int32_t end);            the item ends a syntax of its own (INTERVAL 1 DAY, CASE ... END)
//   int32_t NoteAlias(const char* alias);           0, or a failure
//   bool OwnHeading(int32_t first, int32_t end, const Expression& e, std::string_view& text);
//   int32_t AppendItem(uint32_t block, const Expression& e, std::string_view text, std::string_view alias,
//                      uint32_t& last);
// Expression has root, expression_class, aggregate and sequence.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/introducer_words.h"
#include "core/parse/keyword_table.h"
#include "core/parse/statement_head.h"
#include "core/session/expression_class.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"

namespace trelun {

template <typename Host>
class SelectListReader {
 public:
  SelectListReader(Host& host, int32_t first, int32_t end, uint32_t block)
      : h_(host), first_(first), end_(end), block_(block) {}

  int32_t Run(bool& sequence) {
    const auto& w = h_.W();
    if (first_ >= end_) return w.Fail(kSelectSyntaxError, first_);
    int32_t start = first_;
    if (int32_t code = Options(start); code != kOk) return code;
    last_ = h_.LastSelectItem(block_);
    int32_t depth = 0;
    for (int32_t i = start; i <= end_; ++i) {
      if (i < end_ && w.Opens(i)) ++depth;
      if (i < end_ && w.Closes(i)) --depth;
      if (i < end_ && (depth != 0 || w.Id(i) != token::kComma)) continue;
      if (i == start) return w.Fail(kSelectSyntaxError, i);
      if (int32_t code = Item(start, i); code != kOk) return code;
      start = i + 1;
      // A "," ends no item: the fault is the word after it (FROM, or the
      // statement's end).
      if (i == end_ - 1) return w.Fail(kSelectSyntaxError, end_);
    }
    h_.template Edit<QueryBlock>(block_, [&](QueryBlock& b) {
      b.aggregate = aggregate_ ? 1 : 0;
      b.distinct = distinct_ ? 1 : 0;
      b.calc_found_rows = calcFoundRows_ ? 1 : 0;
    });
    sequence = sequence || sequence_;
    return kOk;
  }

 private:
  using Expression = typename Host::Expression;
  static constexpr int32_t kLongestAlias = 63;

  // Options in any order, each once; a word followed by "," or AS, or the
  // list's last word, is an item.
  int32_t Options(int32_t& start) {
    const auto& w = h_.W();
    bool seen[kSelectOptionCount] = {};
    while (start < end_) {
      const int32_t option = OptionAt(start);
      if (option < 0) return kOk;
      // DISTINCT, ALL and DISTINCTROW are reserved: never an item.
      if (start + 1 == end_) {
        const bool reserved = w.Is(start, "DISTINCT") || w.Is(start, "ALL") || w.Is(start, "DISTINCTROW");
        return reserved ? w.Fail(kSelectSyntaxError, end_) : kOk;
      }
      const KeywordID next = w.Id(start + 1);
      if (next == token::kComma || w.Is(start + 1, "AS")) return kOk;
      if (token::IsOperatorOrPunctuation(next) && next != token::kOpenParen && next != token::kStar &&
          next != token::kMinus && next != token::kPlus && next != token::kAt) {
        return kOk;
      }
      if (seen[option]) return w.Fail(kSelectSyntaxError, start);
      seen[option] = true;
      if (option == kSelectOptionDistinct) distinct_ = true;
      if (option == kSelectOptionCalcFoundRows) calcFoundRows_ = true;
      ++start;
    }
    return kOk;
  }

  int32_t OptionAt(int32_t i) const {
    for (int32_t k = 0; k < kSelectOptionCount; ++k) {
      if (h_.W().Is(i, kSelectOptions[k])) return k;
    }
    return -1;
  }

  int32_t Item(int32_t first, int32_t end) {
    const auto& w = h_.W();
    char alias[kLongestAlias + 1] = {};
    int32_t aliasLength = 0;
    const bool literals = AllQuotedLiterals(first, end);
    int32_t exprEnd = end;
    // AS names the alias after it.
    if (w.Is(end - 1, "AS")) return w.Fail(kSelectSyntaxError, end);
    // Three names in a row (`a b c`, `a FORM t`): a column and its alias,
    // and the third word is the fault.
    if (end - first == 3 && w.Id(first) == token::kName && w.Id(first + 1) == token::kName &&
        w.Id(first + 2) == token::kName) {
      return w.Fail(kSelectSyntaxError, first + 2);
    }
    if (end - first >= 2 && !literals && Alias(first, end, alias, aliasLength)) {
      exprEnd = w.Is(end - 2, "AS") ? end - 2 : end - 1;
      if (exprEnd == first) return w.Fail(kSelectSyntaxError, first);
    }
    Expression expression;
    if (int32_t code = h_.ParseItem(first, exprEnd, literals, expression); code != kOk) return code;
    aggregate_ = aggregate_ || expression.aggregate;
    sequence_ = expression.sequence;
    if (aliasLength > 0) {
      if (int32_t code = h_.NoteAlias(alias); code != kOk) return code;
    }
    char column[kNameBufferSize] = {};
    std::string_view text = h_.WrittenText(first, exprEnd);
    if (IsColumnName(expression, first, exprEnd) && h_.Name(exprEnd - 1, column)) {
      text = column;
    } else if (aliasLength > 0) {
      text = std::string_view(alias, static_cast<size_t>(aliasLength));
    } else {
      (void)h_.OwnHeading(first, exprEnd, expression, text);
    }
    return h_.AppendItem(block_, expression, text, std::string_view(alias, static_cast<size_t>(aliasLength)), last_);
  }

  bool IsColumnName(const Expression& e, int32_t first, int32_t end) const {
    if (e.expression_class != kClassColumn) return false;
    return end - first == 1 || (end - first == 3 && h_.W().Id(first + 1) == token::kDot);
  }

  // Adjacent quoted strings, one value ('a' 'b' is 'ab'), also after an
  // introducer (_latin1'a' 'b').
  bool AllQuotedLiterals(int32_t first, int32_t end) const {
    if (uint8_t set = 0; IntroducerWordSet(h_.W().Text(first), set) != IntroducerSet::kNone) ++first;
    if (end - first < 2) return false;
    for (int32_t i = first; i < end; ++i) {
      if (h_.W().First(i) != '\'') return false;
    }
    return true;
  }

  // The item's last word as an alias, when it is one.
  bool Alias(int32_t first, int32_t end, char* alias, int32_t& length) {
    const auto& w = h_.W();
    const int32_t candidate = end - 1;
    const int32_t before = end - 2;
    if (!w.Is(before, "AS")) {
      if (w.First(first) == '@' && w.Id(candidate) != token::kName && w.First(candidate) != '`') return false;
      if (RejectedBy(before, candidate, end)) return false;
    }
    const std::string_view word = w.Text(candidate);
    const auto n = static_cast<int32_t>(word.size());
    const char quote = n > 0 ? word[0] : '\0';
    if (quote == '\'' || quote == '"' || quote == '`') {
      if (n < 3 || word[n - 1] != quote) return false;
      length = std::min(n - 2, kLongestAlias);
      std::memcpy(alias, word.data() + 1, static_cast<size_t>(length));
    } else {
      const KeywordID id = w.Id(candidate);
      if (id >= token::kEnd && id <= token::kEmpty) return false;
      length = std::min(n, kLongestAlias);
      std::memcpy(alias, word.data(), static_cast<size_t>(length));
    }
    alias[length] = '\0';
    return true;
  }

  bool RejectedBy(int32_t before, int32_t candidate, int32_t end) {
    const auto& w = h_.W();
    const KeywordID id = w.Id(before);
    if (id == token::kComma || id == token::kDot || id == token::kArrow || id == token::kLeftArrow ||
        id == token::kAt || id == token::kUnquoteArrow) {
      return true;
    }
    for (const char* word : kNoAliasAfter) {
      if (w.Is(before, word)) return true;
    }
    // An introducer's literal: _latin1 'x', N'x'.
    if (uint8_t set = 0; IntroducerWordSet(w.Text(before), set) != IntroducerSet::kNone) return true;
    if (w.Text(before).size() == 1 && w.Is(before, "N") && w.First(candidate) == '\'' && w.Adjoins(before)) return true;
    if (w.First(candidate) == '\'') {
      for (const char* word : kTypedLiteralWords) {
        if (w.Is(before, word)) return true;
      }
    }
    if (h_.IsOperatorWord(candidate) || h_.IsOperatorWord(before)) return true;
    return h_.EndsWithOwnSyntax(end);
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
  uint32_t last_ = 0;
  bool distinct_ = false;
  bool calcFoundRows_ = false;
  bool aggregate_ = false;
  bool sequence_ = false;
};

}  // namespace trelun
