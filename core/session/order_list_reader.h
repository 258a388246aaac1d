#pragma once
// ORDER BY and GROUP BY lists and PAGING, read by the server's parser and
// the client's alike. An item is a select-list position, a select item
// named by its heading or alias (ORDER BY), or an expression that becomes
// a hidden select item.
//
// `Host` is the parser's side (besides W(), New, Load and Edit as in
// hierarchy_clauses.h):
//   using Expression = ...;                           an item's parsed expression, `root` its tree
//   int32_t ParseItem(int32_t first, int32_t end, bool literals, Expression& out);
//   std::string_view ExpressionText(int32_t first, int32_t end, const Expression& e);
//   std::string_view WrittenText(int32_t first, int32_t end);  the words as written, blanks cut
//   uint32_t LastSelectItem(uint32_t block);
//   int32_t AppendHidden(uint32_t block, const Expression& e, std::string_view text, uint32_t& last);
//   std::string_view TextAt(uint32_t handle, uint8_t size) const;  a stored text of `size` bytes with its NUL
// and the words give `std::string_view Text(int32_t i) const`.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/session/query_records.h"
#include "core/session/select_item_text.h"
#include "core/values/cell/number_text.h"

namespace trelun {

template <typename Host>
class OrderListReader {
 public:
  OrderListReader(Host& host, int32_t first, int32_t end, uint32_t block, bool group)
      : h_(host), first_(first), end_(end), block_(block), group_(group) {}

  int32_t Run() {
    const auto& w = h_.W();
    // GROUP BY ... WITH ROLLUP: the two words end the list.
    const bool rollup = group_ && end_ - first_ >= 3 && w.Is(end_ - 2, "WITH") && w.Is(end_ - 1, "ROLLUP");
    if (rollup) end_ -= 2;
    if (first_ >= end_) return w.Fail(kSelectSyntaxError, first_);
    uint32_t entries = 1;
    for (int32_t i = first_; i < end_; ++i) entries += w.Id(i) == token::kComma ? 1 : 0;
    entries = std::min(entries, kMaxOrderItems);
    uint32_t list = 0;
    if (int32_t code = h_.template New<OrderList>(list); code != kOk) return code;
    if (int32_t code = h_.template New<OrderItem>(entries_, entries); code != kOk) return code;
    h_.template Edit<QueryBlock>(block_, [&](QueryBlock& b) { (group_ ? b.group_by : b.order_by) = list; });
    last_ = h_.LastSelectItem(block_);
    int32_t depth = 0;
    uint32_t count = 0;
    for (int32_t i = first_, start = first_; i <= end_; ++i) {
      if (i < end_ && w.Id(i) == token::kOpenParen) ++depth;
      if (i < end_ && w.Id(i) == token::kCloseParen) --depth;
      if (i < end_ && (depth != 0 || w.Id(i) != token::kComma)) continue;
      // The list's count is one byte.
      if (count == kMaxOrderItems) return w.Fail(kSelectSyntaxError, start);
      OrderItem entry{};
      if (int32_t code = Item(start, i, entry); code != kOk) return code;
      h_.template Edit<OrderItem>(entries_ + count * sizeof(OrderItem), [&](OrderItem& e) { e = entry; });
      ++count;
      start = i + 1;
    }
    h_.template Edit<OrderList>(list, [&](OrderList& l) {
      l.count = static_cast<uint8_t>(count);
      l.rollup = rollup ? 1 : 0;
      l.entries = entries_;
    });
    return kOk;
  }

 private:
  using Expression = typename Host::Expression;

  bool IsInteger(int32_t i) const { return GetNumericKind(h_.W().Text(i)) == kNumericInteger; }

  int32_t Item(int32_t first, int32_t end, OrderItem& entry) {
    const auto& w = h_.W();
    // GROUP BY takes ASC and DESC too, ordering its groups so; its items
    // keep 0 for ascending.
    if (!group_) entry.direction = kOrderAscending;
    if (end > first && w.Is(end - 1, "DESC")) entry.direction = kOrderDescending;
    if (end > first && (w.Is(end - 1, "DESC") || w.Is(end - 1, "ASC"))) --end;
    if (first >= end) return w.Fail(kSelectSyntaxError, first);
    if (end - first == 1 && IsInteger(first)) {
      entry.position = static_cast<uint16_t>(w.Digits(first, kLargestItemPosition));
      return kOk;
    }
    bool literals = end - first > 1;
    for (int32_t i = first; i < end && literals; ++i) literals = w.First(i) == '\'';
    Expression expression;
    if (int32_t code = h_.ParseItem(first, end, literals, expression); code != kOk) return code;
    if (expression.root == 0) return w.Fail(kSelectSyntaxError, first);
    const std::string_view text = h_.ExpressionText(first, end, expression);
    if (!group_) {
      entry.select_item = FindNamedItem(UnquotedText(text).substr(0, kOrderMatchTextRoom));
      // An expression names an item written the same way.
      if (entry.select_item == 0 && end - first > 1) {
        entry.select_item = FindNamedItem(CutAtCharacter(h_.WrittenText(first, end), kSelectTextRoom - 1));
      }
      if (entry.select_item != 0) return kOk;
      return Hidden(expression, text.substr(0, kOrderTextRoom), entry);
    }
    char upper[kSelectTextRoom] = {};
    const std::string_view cut = CutAtCharacter(text, kSelectTextRoom - 1);
    for (size_t i = 0; i < cut.size(); ++i) {
      const char c = cut[i];
      upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return Hidden(expression, std::string_view(upper, cut.size()), entry);
  }

  // The first visible item whose heading, then alias, is `text`.
  uint32_t FindNamedItem(std::string_view text) const {
    const uint32_t first = h_.template Load<QueryBlock>(block_).first_select_item;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t item = first; item != 0;) {
        const auto s = h_.template Load<SelectItem>(item);
        const uint32_t name = pass == 0 ? s.text : s.alias;
        const uint8_t size = pass == 0 ? s.text_size : s.alias_size;
        if (s.hidden == 0 && name != 0 && size > 0 && SameTextIgnoringCase(h_.TextAt(name, size), text)) return item;
        item = s.next;
      }
    }
    return 0;
  }

  int32_t Hidden(const Expression& expression, std::string_view text, OrderItem& entry) {
    if (int32_t code = h_.AppendHidden(block_, expression, text, last_); code != kOk) return code;
    entry.select_item = last_;
    return kOk;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
  bool group_;
  uint32_t entries_ = 0;
  uint32_t last_ = 0;
};

// PAGING (PAGESIZE = n, PAGENO = m), the two keys in either order, from the
// word after PAGING, into the block.
template <typename Host>
[[nodiscard]] int32_t ReadPaging(Host& host, int32_t first, int32_t end, uint32_t block) {
  const auto& w = host.W();
  constexpr int32_t kPagingWords = 9;
  if (end - first != kPagingWords || w.Id(first) != token::kOpenParen || w.Id(end - 1) != token::kCloseParen ||
      w.Id(first + 4) != token::kComma) {
    return w.Fail(kSelectPagingError, first);
  }
  int32_t size = -1, number = -1;
  for (int32_t key : {first + 1, first + 5}) {
    if (w.Id(key + 1) != token::kEquals || GetNumericKind(w.Text(key + 2)) != kNumericInteger) {
      return w.Fail(kSelectPagingError, key);
    }
    const bool isSize = w.Is(key, "PAGESIZE");
    if (!isSize && !w.Is(key, "PAGENO")) return w.Fail(kSelectPagingError, key);
    int32_t& field = isSize ? size : number;
    if (field >= 0) return w.Fail(kSelectPagingError, key);
    field = static_cast<int32_t>(w.Digits(key + 2, INT32_MAX));
  }
  host.template Edit<QueryBlock>(block, [&](QueryBlock& b) {
    b.limit_form = kLimitFormPaging;
    b.limit_count = size;
    b.limit_offset = number;
  });
  return kOk;
}

}  // namespace trelun
