/*
 * Classifies operator words by keyword id and, for some words, by the word after them, and matches
 * a selected column against the GROUP BY list. The match strips quotes from both names, goes from
 * each order item to the select item it points to, and compares the stored texts without regard to
 * case. On a hit it may rewrite that select item's name or alias, so a call that returns 1 can
 * have changed the parsed query.
 */
#include "server/sql/front/select_list_helpers.h"

#include <string>
#include <string_view>

#include "core/parse/keyword_ids.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_records.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

// Words this long are never operators.
constexpr int32_t kLongestOperatorWord = 7;
constexpr size_t kLongestAlias = 63;

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A name without its quotes; false for a quote that does not close.
bool Unquote(std::string_view text, std::string_view& name) {
  if (text.empty() || !IsQuote(text[0])) {
    name = text;
    return true;
  }
  // A lone quote is both the first and the last character, so the size test is what refuses it.
  if (text.size() < 2 || text.back() != text[0]) return false;
  name = text.substr(1, text.size() - 2);
  return true;
}

bool SameName(ServerSqlParser& parser, uint32_t text, uint8_t size, std::string_view name) {
  const uint8_t* place = RecordAddress(*parser.arena, text);
  // The stored size is one more than the number of characters: a five-letter name has size 6, and
  // size 0 means no text.
  if (place == nullptr || size == 0 || size - 1u != name.size()) return false;
  return StrCompareNoCase(std::string(reinterpret_cast<const char*>(place), size - 1u).c_str(),
                          std::string(name).c_str()) == 0;
}

// A new text for the item's alias (or, with `asName`, its name).
bool StoreItemText(ServerSqlParser& parser, uint32_t item, std::string_view text, bool asName) {
  text = text.substr(0, kLongestAlias);
  uint32_t handle = 0;
  // The text is stored before the record is edited, so a failed store leaves the item unchanged.
  if (StoreQueryText(parser, text.data(), static_cast<uint32_t>(text.size()), handle) != kOk) return false;
  EditQueryRecord<SelectItem>(parser, item, [&](SelectItem& s) {
    if (asName) {
      s.text = handle;
      s.text_size = static_cast<uint8_t>(text.size() + 1);
    } else {
      s.alias = handle;
      s.alias_size = static_cast<uint8_t>(text.size() + 1);
    }
  });
  return true;
}

}  // namespace

int32_t ClassifyOperatorToken(ServerSqlParser& parser, TokenList& tokens, int32_t index) {
  if (index < 0 || index >= tokens.count || tokens.lengths[index] > kLongestOperatorWord) return kNotOperator;
  const KeywordID id = parser.GetTokenID(tokens, index);
  if (IsBinaryOperatorWord(id) || id == keyword::kLike || id == keyword::kBetween || id == keyword::kIn) {
    return kBinaryOperatorClass;
  }
  const bool hasNext = index + 1 < tokens.count;
  const KeywordID next = hasNext ? parser.GetTokenID(tokens, index + 1) : 0;
  switch (id) {
    case token::kPlus: return kPlusOperatorClass;
    case token::kMinus: return kMinusOperatorClass;
    case token::kBang:
    case token::kTilde: return kUnaryOperatorClass;
    case keyword::kPrior: return kPriorOperatorClass;
    case keyword::kNot:
      if (!hasNext) return kNotOperator;
      return next == keyword::kIn || next == keyword::kLike ? kBinaryOperatorClass : kUnaryOperatorClass;
    // MOD before "(" is a function call and a last MOD has no right operand, so neither counts as
    // an operator.
    case keyword::kMod: return hasNext && next != token::kOpenParen ? kBinaryOperatorClass : kNotOperator;
    default: return kNotOperator;
  }
}

}  // namespace trelun

namespace trelun {

int32_t MatchGroupItem(ServerSqlParser& parser, const char* column, const char* alias, uint32_t groupList) {
  std::string_view name, aliasName;
  if (column == nullptr || !Unquote(column, name)) return 0;
  const std::string_view written = alias == nullptr ? std::string_view() : std::string_view(alias);
  if (!written.empty()) {
    // A quoted alias counts as a name whatever it holds, so only an unquoted one can be refused as
    // punctuation.
    const KeywordID id = IsQuote(written[0]) ? token::kName : parser.GetWordID(written.data(), static_cast<int32_t>(written.size()));
    if (id >= token::kEnd && id <= token::kEmpty) return 0;
    if (!Unquote(written, aliasName)) return 0;
  }
  const auto list = LoadQueryRecord<OrderList>(parser, groupList);
  // The column's own name is tried on the whole list before the alias: for a AS b with GROUP BY b,
  // a the second entry matches.
  for (int pass = 0; pass < 2; ++pass) {
    const std::string_view wanted = pass == 0 ? name : aliasName;
    if (wanted.empty()) continue;
    for (uint32_t i = 0; i < list.count; ++i) {
      const uint32_t item = LoadQueryRecord<OrderItem>(parser, list.entries + i * sizeof(OrderItem)).select_item;
      if (item == 0) continue;
      const auto s = LoadQueryRecord<SelectItem>(parser, item);
      if (!SameName(parser, s.text, s.text_size, wanted)) continue;
      // Only an alias hit renames: for a AS x with GROUP BY x, the item's name x becomes a, and
      // the next line gives it the alias x.
      if (pass == 1 && !StoreItemText(parser, item, name, true)) return 0;
      if (!aliasName.empty() && !StoreItemText(parser, item, aliasName, false)) return 0;
      return 1;
    }
  }
  return 0;
}

}  // namespace trelun
