#pragma once
// Select items of a block: parsing one expression of a list, and appending
// an item (visible, or hidden for GROUP BY and ORDER BY) to the block's
// list with its display text.
#include "core/session/select_item_text.h"
#include <cstdint>
#include <string_view>

namespace trelun {

class ServerSqlParser;
struct TokenList;

struct ItemExpression {
  uint32_t root = 0;
  uint8_t expression_class = 0;
  bool aggregate = false;  // an aggregate is called at the item's own level
  bool sequence = false;   // a sequence value is read
  char text[128] = {};     // the text the expression parser recorded
  int32_t text_length = 0;
};

// Tokens first to end - 1 as one expression; `concatenation`: a run of
// adjacent string literals is one literal.
[[nodiscard]] int32_t ParseItemExpression(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                          bool concatenation, ItemExpression& out);

struct NewSelectItem {
  const ItemExpression* expression;
  bool hidden;
  std::string_view text;   // cut to the room of a display text here
  std::string_view alias;  // empty: none
};

// Appends the item behind `last` (0: the block's list is empty) and counts
// it in the block; `last` receives the new item.
[[nodiscard]] int32_t AppendSelectItem(ServerSqlParser& parser, uint32_t block, const NewSelectItem& item,
                                       uint32_t& last);
// The last item of the block's list, 0 when it has none.
uint32_t LastSelectItem(ServerSqlParser& parser, uint32_t block);

// Tokens first to end - 1 as written: from the first one's first character
// to the last character before the next token (or the text's end) that is
// not blank.
std::string_view SourceText(const TokenList& tokens, int32_t first, int32_t end);

}  // namespace trelun
