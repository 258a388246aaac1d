// The select list of a client query block: options, items split at the
// commas of their level, aliases with and without AS, and display texts,
// as the server's parser reads them.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "client/parser/expression_state.h"
#include "client/parser/name_tokens.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "client/parser/select_items.h"
#include "core/session/expression_class.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"

namespace trelun::client {
namespace {

constexpr int32_t kLongestAlias = 63;

class SelectListParser {
 public:
  SelectListParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block)
      : p_(parser), t_(tokens), w_(parser, tokens), operators_(parser, tokens), first_(first), end_(end),
        block_(block) {}

  int32_t Run(bool& sequence) {
    if (first_ >= end_) return w_.Fail(kSelectSyntaxError, first_);
    int32_t start = first_;
    if (int32_t rc = Options(start); rc != kOk) return rc;
    last_ = LastSelectItem(p_, block_);
    int32_t depth = 0;
    for (int32_t i = start; i <= end_; ++i) {
      if (i < end_ && w_.Opens(i)) ++depth;
      if (i < end_ && w_.Closes(i)) --depth;
      if (i < end_ && (depth != 0 || w_.Id(i) != token::kComma)) continue;
      if (i == start) return w_.Fail(i == end_ && i > first_ ? kInvalidQueryField : kSelectSyntaxError, i);
      if (int32_t rc = Item(start, i); rc != kOk) return rc;
      start = i + 1;
      if (i == end_ - 1) return w_.Fail(kInvalidQueryField, i);
    }
    EditRecordAt<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.aggregate = aggregate_ ? 1 : 0;
      b.distinct = distinct_ ? 1 : 0;
      b.calc_found_rows = calcFoundRows_ ? 1 : 0;
    });
    sequence = sequence || sequence_;
    return kOk;
  }

 private:
  // Options in any order, each once; a word followed by "," or AS, or the
  // list's last word, is an item.
  int32_t Options(int32_t& start) {
    bool seen[kSelectOptionCount] = {};
    while (start + 1 < end_) {
      const int32_t option = OptionAt(start);
      if (option < 0) return kOk;
      const KeywordID next = w_.Id(start + 1);
      if (next == token::kComma || w_.Is(start + 1, "AS")) return kOk;
      if (token::IsOperatorOrPunctuation(next) && next != token::kOpenParen && next != token::kStar &&
          next != token::kMinus && next != token::kPlus && next != token::kAt) {
        return kOk;
      }
      if (seen[option]) return w_.Fail(kSelectSyntaxError, start);
      seen[option] = true;
      if (option == kSelectOptionDistinct) distinct_ = true;
      if (option == kSelectOptionCalcFoundRows) calcFoundRows_ = true;
      ++start;
    }
    return kOk;
  }

  int32_t OptionAt(int32_t i) const {
    for (int32_t k = 0; k < kSelectOptionCount; ++k) {
      if (w_.Is(i, kSelectOptions[k])) return k;
    }
    return -1;
  }

  int32_t Item(int32_t first, int32_t end) {
    char alias[kLongestAlias + 1] = {};
    int32_t aliasLength = 0;
    // Adjacent literals read as one are the server dialect's.
    if (AllQuotedLiterals(first, end)) return w_.Fail(kUnderDevelopment, first);
    int32_t exprEnd = end;
    if (end - first >= 2 && Alias(first, end, alias, aliasLength)) {
      exprEnd = w_.Is(end - 2, "AS") ? end - 2 : end - 1;
      if (exprEnd == first) return w_.Fail(kSelectSyntaxError, first);
    }
    ItemExpression expression;
    if (int32_t rc = ParseItemExpression(p_, t_, first, exprEnd, expression); rc != kOk) return rc;
    aggregate_ = aggregate_ || expression.aggregate;
    sequence_ = expression.sequence;
    // A column shows its name; another item its alias, else its text as
    // written.
    char column[kNameRoom] = {};
    std::string_view text = WrittenText(p_, t_, first, exprEnd);
    if (IsColumnName(expression, first, exprEnd) &&
        ReadObjectName(t_.words[exprEnd - 1], t_.lengths[exprEnd - 1], column) != 0) {
      text = column;
    } else if (aliasLength > 0) {
      text = std::string_view(alias, static_cast<size_t>(aliasLength));
    }
    const NewSelectItem item{&expression, false, text, std::string_view(alias, static_cast<size_t>(aliasLength))};
    return AppendSelectItem(p_, block_, item, last_);
  }

  bool IsColumnName(const ItemExpression& e, int32_t first, int32_t end) const {
    if (e.expression_class != kClassColumn) return false;
    return end - first == 1 || (end - first == 3 && w_.Id(first + 1) == token::kDot);
  }

  bool AllQuotedLiterals(int32_t first, int32_t end) const {
    if (end - first < 2) return false;
    for (int32_t i = first; i < end; ++i) {
      if (w_.First(i) != '\'') return false;
    }
    return true;
  }

  // The item's last word as an alias, when it is one.
  bool Alias(int32_t first, int32_t end, char* alias, int32_t& length) {
    const int32_t candidate = end - 1;
    const int32_t before = end - 2;
    if (!w_.Is(before, "AS")) {
      if (w_.First(first) == '@' && w_.Id(candidate) != token::kName && w_.First(candidate) != '`') return false;
      if (RejectedBy(before, candidate)) return false;
    }
    const char* word = t_.words[candidate];
    const auto n = static_cast<int32_t>(t_.lengths[candidate]);
    const char quote = word[0];
    if (quote == '\'' || quote == '"' || quote == '`') {
      if (n < 3 || word[n - 1] != quote) return false;
      length = std::min(n - 2, kLongestAlias);
      std::memcpy(alias, word + 1, static_cast<size_t>(length));
    } else {
      const KeywordID id = w_.Id(candidate);
      if (id >= token::kEnd && id <= token::kEmpty) return false;
      length = std::min(n, kLongestAlias);
      std::memcpy(alias, word, static_cast<size_t>(length));
    }
    alias[length] = '\0';
    return true;
  }

  bool RejectedBy(int32_t before, int32_t candidate) {
    const KeywordID id = w_.Id(before);
    if (id == token::kComma || id == token::kDot || id == token::kArrow || id == token::kLeftArrow ||
        id == token::kAt || id == token::kUnquoteArrow) {
      return true;
    }
    for (const char* word : kNoAliasAfter) {
      if (w_.Is(before, word)) return true;
    }
    if (w_.First(candidate) == '\'') {
      for (const char* word : kTypedLiteralWords) {
        if (w_.Is(before, word)) return true;
      }
    }
    return operators_.IsOperator(candidate) || operators_.IsOperator(before);
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  ExpressionState operators_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
  uint32_t last_ = 0;
  bool distinct_ = false;
  bool calcFoundRows_ = false;
  bool aggregate_ = false;
  bool sequence_ = false;
};

}  // namespace

int32_t ParseSelectList(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block,
                        bool& sequence) {
  return SelectListParser(parser, tokens, first, end, block).Run(sequence);
}

}  // namespace trelun::client
