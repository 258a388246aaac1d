/*
 * Turns a range of words into a select item stored in the document. An expression is parsed into a
 * root handle plus class and flags, its text is sliced from the parser's working text, and both go
 * into a SelectItem record chained onto its QueryBlock. Items are linked by handle, with 0 ending
 * the chain, so callers carry the last handle from one append to the next or recover it by walking
 * the list.
 */
#include "client/parser/select_items.h"

#include "client/parser/expression_state.h"
#include "client/parser/query_words.h"
#include "core/parse/expr_parse_state.h"
#include "core/session/expression_class.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"

namespace trelun::client {
namespace {

constexpr uint8_t kClassPassedOperand = 9;

}  // namespace

int32_t ParseItemExpression(ClientSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                            ItemExpression& out) {
  // Clears what an earlier item left, so a failed parse reports no aggregate or sequence flag from
  // it.
  out = ItemExpression{};
  ExpressionState state(parser, tokens);
  const int32_t rc = ParseClientExpression(state, first, end, out.root);
  if (rc != kOk) return parser.Fail(rc, state.errorPosition);
  out.expression_class = GetExpressionClass(parser.Document(), out.root);
  out.aggregate = state.aggregateSeen;
  out.sequence = state.sequenceSeen;
  return kOk;
}

// Unlike ExpressionText, this starts from where the next word begins and trims back: with words at
// 7 and 12, an item of the first alone takes bytes 7 to 11 before trimming.
std::string_view WrittenText(const ClientSqlParser& parser, const TokenList& tokens, int32_t first, int32_t end) {
  const std::string_view text = parser.WorkingText();
  if (first < 0 || first >= end || end > tokens.count) return {};
  const auto from = static_cast<size_t>(tokens.offsets[first]);
  size_t to = end < tokens.count ? static_cast<size_t>(tokens.offsets[end]) : tokens.end;
  if (from > text.size() || to > text.size()) return {};
  while (to > from && IsHeadingTrail(text[to - 1])) --to;
  return to > from ? text.substr(from, to - from) : std::string_view{};
}

std::string_view ExpressionText(const ClientSqlParser& parser, const TokenList& tokens, int32_t first, int32_t end) {
  const std::string_view text = parser.WorkingText();
  if (first < 0 || first >= end || end > tokens.count) return {};
  const auto from = static_cast<size_t>(tokens.offsets[first]);
  // Stops at the last word's own end: offset 20 and length 3 give 23.
  const size_t to = static_cast<size_t>(tokens.offsets[end - 1]) + tokens.lengths[end - 1];
  if (to <= from || to > text.size()) return {};
  const std::string_view written = text.substr(from, to - from);
  return written.substr(0, std::min<size_t>(written.size(), kExpressionTextSize - 1));
}

// Returns 0 for an empty list, which AppendSelectItem takes as its cue to set the block's first
// item.
uint32_t LastSelectItem(const ClientSqlParser& parser, uint32_t block) {
  uint32_t item = LoadRecordAt<QueryBlock>(parser, block).first_select_item;
  for (uint32_t next = item; next != 0; next = LoadRecordAt<SelectItem>(parser, item).next) item = next;
  return item;
}

// Pass `last` as 0 only while the block has no items, because 0 replaces the list's head. All
// records are allocated before any link is made, so a failed allocation leaves the chain and
// select_count unchanged.
int32_t AppendSelectItem(ClientSqlParser& parser, uint32_t block, const NewSelectItem& item, uint32_t& last) {
  const std::string_view text = CutAtCharacter(item.text, kSelectTextRoom - 1);
  uint32_t handle = 0, textHandle = 0, aliasHandle = 0;
  if (int32_t rc = NewRecord<SelectItem>(parser, handle); rc != kOk) return rc;
  if (int32_t rc = StoreText(parser, text.data(), static_cast<uint32_t>(text.size()), textHandle); rc != kOk) {
    return rc;
  }
  if (!item.alias.empty()) {
    if (int32_t rc = StoreText(parser, item.alias.data(), static_cast<uint32_t>(item.alias.size()), aliasHandle);
        rc != kOk) {
      return rc;
    }
  }
  EditRecordAt<SelectItem>(parser, handle, [&](SelectItem& s) {
    s.expression_class = item.expression->expression_class;
    s.marker = item.expression->expression_class == kClassPassedOperand ? kSelectItemMarker : 0;
    s.hidden = item.hidden ? 1 : 0;
    // Sizes include the NUL, so "abc" stores 4; an alias size of 0 means no alias.
    s.text_size = static_cast<uint8_t>(text.size() + 1);
    s.alias_size = item.alias.empty() ? 0 : static_cast<uint8_t>(item.alias.size() + 1);
    s.text = textHandle;
    s.alias = aliasHandle;
    s.expression = item.expression->root;
  });
  if (last != 0) EditRecordAt<SelectItem>(parser, last, [&](SelectItem& s) { s.next = handle; });
  EditRecordAt<QueryBlock>(parser, block, [&](QueryBlock& b) {
    if (last == 0) b.first_select_item = handle;
    // Hidden items are counted too.
    ++b.select_count;
  });
  last = handle;
  return kOk;
}

}  // namespace trelun::client
