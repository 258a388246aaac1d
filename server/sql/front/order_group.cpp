// ORDER BY and GROUP BY lists, and PAGING. An item is a select-list
// position, a select item named by its heading or alias (ORDER BY), or an
// expression that becomes a hidden select item.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <string_view>

#include "core/session/query_records.h"
#include "core/values/cell/number_text.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/select_items.h"

namespace trelun {
namespace {

bool IsInteger(const TokenList& tokens, int32_t i) {
  return GetNumericKind(std::string_view(tokens.words[i], static_cast<size_t>(tokens.lengths[i]))) ==
         kNumericInteger;
}

uint16_t PositionValue(const TokenList& tokens, int32_t i) {
  return static_cast<uint16_t>(TokenDigits(tokens, i, kLargestItemPosition));
}

class OrderListParser {
 public:
  OrderListParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block, bool group)
      : p_(parser), t_(tokens), w_(parser, tokens), first_(first), end_(end), block_(block), group_(group) {}

  int32_t Run() {
    // GROUP BY ... WITH ROLLUP: the two words end the list.
    const bool rollup = group_ && end_ - first_ >= 3 && w_.Is(end_ - 2, "WITH") && w_.Is(end_ - 1, "ROLLUP");
    if (rollup) end_ -= 2;
    if (first_ >= end_) return w_.Fail(kSelectSyntaxError, first_);
    uint32_t entries = 1;
    for (int32_t i = first_; i < end_; ++i) entries += w_.Id(i) == token::kComma ? 1 : 0;
    entries = std::min(entries, kMaxOrderItems);
    uint32_t list = 0;
    if (int32_t code = NewQueryRecord<OrderList>(p_, list); code != kOk) return code;
    if (int32_t code = NewQueryRecord<OrderItem>(p_, entries_, entries); code != kOk) return code;
    EditQueryRecord<QueryBlock>(p_, block_, [&](QueryBlock& b) {
      if (group_) {
        b.group_by = list;
      } else {
        b.order_by = list;
      }
    });
    last_ = LastSelectItem(p_, block_);
    int32_t depth = 0;
    uint32_t count = 0;
    for (int32_t i = first_, start = first_; i <= end_; ++i) {
      if (i < end_ && w_.Id(i) == token::kOpenParen) ++depth;
      if (i < end_ && w_.Id(i) == token::kCloseParen) --depth;
      if (i < end_ && (depth != 0 || w_.Id(i) != token::kComma)) continue;
      if (count == kMaxOrderItems) return w_.Fail(kSelectSyntaxError, start);
      OrderItem entry{};
      if (int32_t code = Item(start, i, entry); code != kOk) return code;
      EditQueryRecord<OrderItem>(p_, entries_ + count * sizeof(OrderItem), [&](OrderItem& e) { e = entry; });
      ++count;
      start = i + 1;
    }
    EditQueryRecord<OrderList>(p_, list, [&](OrderList& l) {
      l.count = static_cast<uint8_t>(count);
      l.rollup = rollup ? 1 : 0;
      l.entries = entries_;
    });
    return kOk;
  }

 private:
  int32_t Item(int32_t first, int32_t end, OrderItem& entry) {
    if (!group_) {
      entry.direction = kOrderAscending;
      if (end > first && w_.Is(end - 1, "DESC")) entry.direction = kOrderDescending;
      if (end > first && (w_.Is(end - 1, "DESC") || w_.Is(end - 1, "ASC"))) --end;
    }
    if (first >= end) return w_.Fail(kSelectSyntaxError, first);
    if (end - first == 1 && IsInteger(t_, first)) {
      entry.position = PositionValue(t_, first);
      return kOk;
    }
    bool literals = end - first > 1;
    for (int32_t i = first; i < end && literals; ++i) literals = w_.First(i) == '\'';
    ItemExpression expression;
    if (int32_t code = ParseItemExpression(p_, t_, first, end, literals, expression); code != kOk) return code;
    if (expression.root == 0) return w_.Fail(kSelectSyntaxError, first);
    const std::string_view text(expression.text, static_cast<size_t>(expression.text_length));
    if (!group_) {
      entry.select_item = FindNamedItem(UnquotedText(text).substr(0, kOrderMatchTextRoom));
      // An expression names an item written the same way.
      if (entry.select_item == 0 && end - first > 1) {
        entry.select_item = FindNamedItem(CutAtCharacter(SourceText(t_, first, end), kSelectTextRoom - 1));
      }
      if (entry.select_item != 0) return kOk;
      return Hidden(expression, text.substr(0, kOrderTextRoom), entry);
    }
    char upper[kSelectTextRoom] = {};
    const std::string_view cut = CutAtCharacter(text, kSelectTextRoom - 1);
    for (size_t i = 0; i < cut.size(); ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(cut[i])));
    return Hidden(expression, std::string_view(upper, cut.size()), entry);
  }

  // The first visible item whose heading, then alias, is `text`.
  uint32_t FindNamedItem(std::string_view text) {
    const uint32_t first = LoadQueryRecord<QueryBlock>(p_, block_).first_select_item;
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t item = first; item != 0;) {
        const auto s = LoadQueryRecord<SelectItem>(p_, item);
        const uint32_t name = pass == 0 ? s.text : s.alias;
        const uint8_t size = pass == 0 ? s.text_size : s.alias_size;
        const uint8_t* place = RecordAddress(*p_.arena, name);
        if (s.hidden == 0 && place != nullptr && size > 0 &&
            SameTextIgnoringCase(std::string_view(reinterpret_cast<const char*>(place), size - 1u), text)) {
          return item;
        }
        item = s.next;
      }
    }
    return 0;
  }

  int32_t Hidden(const ItemExpression& expression, std::string_view text, OrderItem& entry) {
    const NewSelectItem item{&expression, true, text, {}};
    if (int32_t code = AppendSelectItem(p_, block_, item, last_); code != kOk) return code;
    entry.select_item = last_;
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t first_;
  int32_t end_;
  uint32_t block_;
  bool group_;
  uint32_t entries_ = 0;
  uint32_t last_ = 0;
};

}  // namespace

int32_t ParseOrderBy(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  return OrderListParser(parser, tokens, first, end, block, false).Run();
}

int32_t ParseGroupBy(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  return OrderListParser(parser, tokens, first, end, block, true).Run();
}

// PAGING (PAGESIZE = n, PAGENO = m), the two keys in either order.
int32_t ParsePaging(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t block) {
  QueryWords w(parser, tokens);
  constexpr int32_t kPagingWords = 9;
  if (end - first != kPagingWords || w.Id(first) != token::kOpenParen || w.Id(end - 1) != token::kCloseParen ||
      w.Id(first + 4) != token::kComma) {
    return w.Fail(kSelectPagingError, first);
  }
  int32_t size = -1, number = -1;
  for (int32_t key : {first + 1, first + 5}) {
    if (w.Id(key + 1) != token::kEquals || !IsInteger(tokens, key + 2)) return w.Fail(kSelectPagingError, key);
    int32_t& field = w.Is(key, "PAGESIZE") ? size : (w.Is(key, "PAGENO") ? number : size);
    if (!w.Is(key, "PAGESIZE") && !w.Is(key, "PAGENO")) return w.Fail(kSelectPagingError, key);
    if (field >= 0) return w.Fail(kSelectPagingError, key);
    field = static_cast<int32_t>(TokenDigits(tokens, key + 2, INT32_MAX));
  }
  EditQueryRecord<QueryBlock>(parser, block, [&](QueryBlock& b) {
    b.limit_form = kLimitFormPaging;
    b.limit_count = size;
    b.limit_offset = number;
  });
  return kOk;
}

}  // namespace trelun
