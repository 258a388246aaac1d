// The select list: options, items split at the commas of their level,
// aliases with and without AS, headings; and the INTO clause.
#include <algorithm>
#include <string_view>

#include "core/maps/map_results.h"
#include "core/parse/keyword_ids.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"
#include "server/sql/ddl_parser/clause_helpers.h"
#include "server/sql/ddl_parser/select_list_helpers.h"
#include "core/session/expression_class.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/select_items.h"

namespace trelun {
namespace {

constexpr int32_t kLongestAlias = 63;
constexpr uint8_t kOperandRoutineVariable = 4;
constexpr uint8_t kOperandUserVariable = 7;

class SelectListParser {
 public:
  SelectListParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block)
      : p_(parser), t_(tokens), w_(parser, tokens), first_(first), end_(end), block_(block) {}

  int32_t Run(bool& sequence) {
    if (first_ >= end_) return w_.Fail(kSelectSyntaxError, first_);
    int32_t start = first_;
    if (int32_t code = Options(start); code != kOk) return code;
    last_ = LastSelectItem(p_, block_);
    int32_t depth = 0;
    for (int32_t i = start; i <= end_; ++i) {
      if (i < end_ && w_.Opens(i)) ++depth;
      if (i < end_ && w_.Closes(i)) --depth;
      if (i < end_ && (depth != 0 || w_.Id(i) != token::kComma)) continue;
      if (i == start) return w_.Fail(i == end_ && i > first_ ? kInvalidQueryField : kSelectSyntaxError, i);
      if (int32_t code = Item(start, i); code != kOk) return code;
      start = i + 1;
      if (i == end_ - 1) return w_.Fail(kInvalidQueryField, i);
    }
    EditQueryRecord<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      b.aggregate = aggregate_ ? 1 : 0;
      b.distinct = distinct_ ? 1 : 0;
      b.calc_found_rows = calc_found_rows_ ? 1 : 0;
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
      if (option == kSelectOptionCalcFoundRows) calc_found_rows_ = true;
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
    const bool literals = AllQuotedLiterals(first, end);
    int32_t exprEnd = end;
    if (end - first >= 2 && !literals && Alias(first, end, alias, aliasLength)) {
      exprEnd = w_.Is(end - 2, "AS") ? end - 2 : end - 1;
      if (exprEnd == first) return w_.Fail(kSelectSyntaxError, first);
    }
    ItemExpression expression;
    if (int32_t code = ParseItemExpression(p_, t_, first, exprEnd, literals, expression); code != kOk) return code;
    aggregate_ = aggregate_ || expression.aggregate;
    sequence_ = expression.sequence;
    if (aliasLength > 0) {
      // ORDER BY and HAVING may name the alias where a keyword would stand.
      const int32_t code = p_.columnNames.Insert(alias, 1);
      if (code != kOk && code != map_result::kKeyPresent) return code;
    }
    char column[CParseSql::kNameBufferSize] = {};
    // A column shows its name; another item its alias, else its text as
    // written.
    std::string_view text = SourceText(t_, first, exprEnd);
    if (IsColumnName(expression, first, exprEnd) &&
        p_.GetNameToken(t_.words[exprEnd - 1], t_.lengths[exprEnd - 1], column) != 0) {
      text = column;
    } else if (aliasLength > 0) {
      text = std::string_view(alias, static_cast<size_t>(aliasLength));
    } else if (IsWholeCall(first, exprEnd, "NAME_CONST")) {
      // NAME_CONST names its own column: the parser wrote the name as the
      // expression's text.
      text = std::string_view(expression.text, static_cast<size_t>(expression.text_length));
    }
    const NewSelectItem item{&expression, false, text, std::string_view(alias, static_cast<size_t>(aliasLength))};
    return AppendSelectItem(p_, block_, item, last_);
  }

  // Tokens first to end - 1 are one call of `word`: its "(" closes at the end.
  bool IsWholeCall(int32_t first, int32_t end, const char* word) const {
    if (end - first < 3 || !w_.Is(first, word) || w_.Id(first + 1) != token::kOpenParen) return false;
    int32_t depth = 0;
    for (int32_t i = first + 1; i < end; ++i) {
      if (w_.Id(i) == token::kOpenParen) ++depth;
      if (w_.Id(i) == token::kCloseParen && --depth == 0) return i == end - 1;
    }
    return false;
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
    const bool afterAs = w_.Is(before, "AS");
    if (!afterAs) {
      if (w_.First(first) == '@' && w_.Id(candidate) != token::kName && w_.First(candidate) != '`') return false;
      if (RejectedBy(before, candidate, end)) return false;
    }
    const char* word = t_.words[candidate];
    const int32_t n = t_.lengths[candidate];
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

  bool RejectedBy(int32_t before, int32_t candidate, int32_t end) {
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
    if (ClassifyOperatorToken(p_, t_, candidate) != kNotOperator) return true;
    if (ClassifyOperatorToken(p_, t_, before) != kNotOperator) return true;
    return EndsWithIntervalUnit(p_, t_, end) != 0 || EndsWithCaseEnd(p_, t_, end) != 0;
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
  uint32_t last_ = 0;
  bool distinct_ = false;
  bool calc_found_rows_ = false;
  bool aggregate_ = false;
  bool sequence_ = false;
};

// One INTO target: a lone user or routine variable.
bool IsVariableTarget(CParseSql& parser, uint32_t root) {
  const auto node = LoadQueryRecord<ExprNodeRecord>(parser, root);
  if (node.left_kind != kOperandIsValue || node.op != 0 || node.right_kind != kNoRightOperand || node.right != 0) {
    return false;
  }
  const auto operand = LoadQueryRecord<OperandRecord>(parser, node.left);
  return operand.kind == kOperandRoutineVariable || operand.kind == kOperandUserVariable;
}

}  // namespace

int32_t ParseSelectList(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block,
                        bool& sequence) {
  return SelectListParser(parser, tokens, first, end, block).Run(sequence);
}

int32_t ParseInto(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  QueryWords w(parser, tokens);
  if (w.Is(first, "OUTFILE") || w.Is(first, "SQLFILE") || w.Is(first, "DUMPFILE")) {
    return w.Fail(kUnderDevelopment, first);
  }
  uint32_t list = 0;
  if (int32_t code = NewQueryRecord<IntoTargetList>(parser, list); code != kOk) return code;
  const uint32_t previous = LoadQueryRecord<QueryBlock>(parser, block).into_chain;
  EditQueryRecord<IntoTargetList>(parser, list, [&](IntoTargetList& l) {
    l.kind = kIntoVariables;
    l.previous = previous;
  });
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) { b.into_chain = list; });
  uint32_t last = 0;
  for (int32_t start = first; start <= end;) {
    int32_t stop = start;
    while (stop < end && w.Id(stop) != token::kComma) ++stop;
    if (stop == start) return w.Fail(kExpectedExpression, start);
    ItemExpression target;
    if (int32_t code = ParseItemExpression(parser, tokens, start, stop, false, target); code != kOk) return code;
    if (!IsVariableTarget(parser, target.root)) return w.Fail(kExpectedExpression, start);
    uint32_t cell = 0;
    if (int32_t code = NewQueryRecord<IntoTargetCell>(parser, cell); code != kOk) return code;
    EditQueryRecord<IntoTargetCell>(parser, cell, [&](IntoTargetCell& c) { c.expression = target.root; });
    if (last == 0) {
      EditQueryRecord<IntoTargetList>(parser, list, [&](IntoTargetList& l) { l.first = cell; });
    } else {
      EditQueryRecord<IntoTargetCell>(parser, last, [&](IntoTargetCell& c) { c.next = cell; });
    }
    last = cell;
    start = stop + 1;
  }
  return kOk;
}

}  // namespace trelun
