#pragma once
// Select items of a client query block: appending an item (visible, or
// hidden for GROUP BY and ORDER BY) with its display text, as the
// server's parser appends them.
#include <cstdint>
#include <string_view>

#include "client/parser/query_parsers.h"

namespace trelun::client {

struct NewSelectItem {
  const ItemExpression* expression;
  bool hidden;
  std::string_view text;   // the display text, cut here at a character
  std::string_view alias;  // empty for none
};

// Appends the item to the block's list after `last` (0: the list's
// first); `last` receives the new item.
[[nodiscard]] int32_t AppendSelectItem(ClientSqlParser& parser, uint32_t block, const NewSelectItem& item,
                                       uint32_t& last);
// The last item of the block's list, 0 when it has none.
uint32_t LastSelectItem(const ClientSqlParser& parser, uint32_t block);
// The expression's text as the server's expression parser records it:
// the words as written, cut to 127 bytes.
std::string_view ExpressionText(const ClientSqlParser& parser, const TokenList& tokens, int32_t first, int32_t end);

}  // namespace trelun::client
