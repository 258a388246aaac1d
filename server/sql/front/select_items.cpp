/*
 * Turns the items of a select list into a chain of SelectItem records on a query block.
 * ParseItemExpression parses an item's tokens and reports its root, class, flags and text, which
 * AppendSelectItem stores with the heading and alias. SourceText cuts a heading out of the
 * statement's own text. The caller carries the last item's handle from one append to the next, so
 * the chain is not walked each time; LastSelectItem finds that handle by walking.
 */
#include "server/sql/front/select_items.h"

#include <algorithm>
#include <cstring>

#include "core/session/query_records.h"
#include "core/session/expression_class.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/query_support.h"

namespace trelun {
namespace {

// Items of this expression class carry kSelectItemMarker in their record; the others carry 0.
constexpr uint8_t kClassPassedOperand = 9;

}  // namespace

int32_t ParseItemExpression(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end, bool concatenation,
                            ItemExpression& out) {
  out = ItemExpression{};
  ExprParseState state;
  StartExpressionState(state, *parser.arena, parser, tokens);
  TokenRange range{};
  range.first = first;
  range.end = end;
  range.concatenation = concatenation ? 1 : 0;
  const int32_t code = ParseSqlExpression(state, range, 0);
  if (code != kOk) {
    parser.MarkErrorWord(*state.tokens, state.error_position);
  } else {
    out.root = state.root;
    out.expression_class = GetExpressionClass(*parser.arena, state.root);
    out.aggregate = range.aggregate_seen != 0;
    out.sequence = state.sequence_flag != 0;
    // Keeps the copy below kExpressionTextSize bytes and turns a negative length into 0 before the
    // cast to size_t.
    out.text_length = std::clamp(state.text_length, 0, kExpressionTextSize - 1);
    std::memcpy(out.text, state.text, static_cast<size_t>(out.text_length));
  }
  // Freed on both paths, and only after the text has been copied out of the state.
  ExprParseState::Free(&state);
  return code;
}

uint32_t LastSelectItem(ServerSqlParser& parser, uint32_t block) {
  // A block without items gives 0, which AppendSelectItem takes as an empty list.
  uint32_t item = LoadQueryRecord<QueryBlock>(parser, block).first_select_item;
  for (uint32_t next = item; next != 0; next = LoadQueryRecord<SelectItem>(parser, item).next) item = next;
  return item;
}

int32_t AppendSelectItem(ServerSqlParser& parser, uint32_t block, const NewSelectItem& item, uint32_t& last) {
  // The cut leaves one byte for the NUL that text_size counts.
  const std::string_view text = CutAtCharacter(item.text, kSelectTextRoom - 1);
  uint32_t handle = 0, textHandle = 0, aliasHandle = 0;
  if (int32_t code = NewQueryRecord<SelectItem>(parser, handle); code != kOk) return code;
  if (int32_t code = StoreQueryText(parser, text.data(), static_cast<uint32_t>(text.size()), textHandle);
      code != kOk) {
    return code;
  }
  if (!item.alias.empty()) {
    if (int32_t code = StoreQueryText(parser, item.alias.data(), static_cast<uint32_t>(item.alias.size()),
                                      aliasHandle);
        code != kOk) {
      return code;
    }
  }
  EditQueryRecord<SelectItem>(parser, handle, [&](SelectItem& s) {
    s.expression_class = item.expression->expression_class;
    s.marker = item.expression->expression_class == kClassPassedOperand ? kSelectItemMarker : 0;
    s.hidden = item.hidden ? 1 : 0;
    s.text_size = static_cast<uint8_t>(text.size() + 1);
    s.alias_size = item.alias.empty() ? 0 : static_cast<uint8_t>(item.alias.size() + 1);
    s.text = textHandle;
    s.alias = aliasHandle;
    s.expression = item.expression->root;
  });
  // `last` must be the true end of the chain: linking behind an earlier item would drop those
  // after it.
  if (last != 0) {
    EditQueryRecord<SelectItem>(parser, last, [&](SelectItem& s) { s.next = handle; });
  }
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    if (last == 0) b.first_select_item = handle;
    ++b.select_count;
  });
  last = handle;
  return kOk;
}

std::string_view SourceText(const TokenList& tokens, int32_t first, int32_t end) {
  const char* text = tokens.text;
  if (text == nullptr || first < 0 || first >= end || end > tokens.count) return {};
  const int32_t from = tokens.offsets[first];
  // The text runs up to the next token, so for "a + 1 , b" it first reaches the comma; the loop
  // below then trims its end.
  int32_t to = end < tokens.count ? tokens.offsets[end] : tokens.end;
  // The statement ends at a NUL; what a text carries after it is no heading.
  if (to > from) to = from + static_cast<int32_t>(strnlen(text + from, static_cast<size_t>(to - from)));
  while (to > from && IsHeadingTrail(text[to - 1])) --to;
  return std::string_view(text + from, static_cast<size_t>(std::max(to - from, 0)));
}


}  // namespace trelun
