#pragma once
// WITH [RECURSIVE] name [(columns)] AS (query), ...: the common table
// expressions of a statement or of a nested query, read by the server's
// parser and the client's alike. Each name becomes a table slot of the
// kind that refers to a WITH query (kTableRefWith), visible to the FROM
// lists parsed until the clause's scope ends; a recursive item's body is
// cut into its anchor blocks and the blocks that read the item itself.
//
// `Host` is the parser's side (W(), New, Load, Edit and Name as in
// hierarchy_clauses.h, TextAt as in order_list_reader.h):
//   int32_t AddWithTable(const char* name, uint8_t& number);  the name's slot, in scope at the current level
//   bool WithNameTaken(const char* name) const;       another WITH clause's slot has the name
//   uint32_t OptionChain() const;                     the head's StatementOptionNode chain
//   int32_t Query(int32_t first, int32_t end, uint32_t& block);  a query expression; its first block
//   int32_t StoreText(const char* text, uint32_t size, uint32_t& handle);  as in from_list_reader.h
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_table.h"
#include "core/parse/statement_head.h"
#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_compare.h"

namespace trelun {

template <typename Host>
class WithClauseReader {
 public:
  // Words `first` (after WITH) to `end` - 1.
  WithClauseReader(Host& host, int32_t first, int32_t end) : h_(host), first_(first), end_(end) {}

  // `withList` receives the clause's WithList (one already made is
  // extended), `next` the word after the last item.
  int32_t Run(uint32_t& withList, int32_t& next) {
    if (first_ >= end_) return Refuse(first_);
    if (withList == 0) {
      if (int32_t code = h_.template New<WithList>(withList); code != kOk) return code;
    }
    list_ = withList;
    int32_t i = first_;
    const bool allRecursive = W().Is(i, "RECURSIVE");
    while (true) {
      if (int32_t code = Item(i, allRecursive); code != kOk) return code;
      if (i >= end_) return Refuse(end_ - 1);
      if (W().Id(i) != token::kComma) break;
      if (++i >= end_) return Refuse(end_ - 1);
    }
    next = i;
    return kOk;
  }

 private:
  static constexpr uint32_t kNameRoom = 32;
  static constexpr uint32_t kNameBytes = kNameBufferSize;
  // More WITH clauses than one statement can hold: a chain this long runs back.
  static constexpr uint32_t kMostWithClauses = 4096;

  const auto& W() const { return h_.W(); }
  int32_t Refuse(int32_t at) const { return W().Fail(kWithSyntaxError, at); }
  // A stored name (up to its NUL) and a name, letter case ignored.
  static bool Same(std::string_view stored, const char* name) {
    const std::string text(stored.substr(0, stored.find('\0')));
    return StrCompareNoCase(text.c_str(), name) == 0;
  }
  static bool SameItemName(const CteItem& c, const char* name) {
    return Same(std::string_view(c.name, sizeof c.name), name);
  }

  int32_t Item(int32_t& i, bool allRecursive) {
    uint32_t item = 0;
    if (int32_t code = h_.template New<CteItem>(item); code != kOk) return code;
    const auto list = h_.template Load<WithList>(list_);
    h_.template Edit<CteItem>(item, [&](CteItem& c) { c.previous = list.newest; });
    h_.template Edit<WithList>(list_, [&](WithList& l) {
      ++l.count;
      l.newest = item;
      if (l.first == 0) l.first = item;
    });
    bool recursive = allRecursive;
    if (W().Is(i, "RECURSIVE")) {
      recursive = true;
      if (++i >= end_) return Refuse(end_ - 1);
    }
    char name[kNameBytes] = {};
    if (!h_.Name(i, name) || std::strlen(name) >= kNameRoom) return Refuse(i);
    if (Declared(name, item)) return Refuse(i);
    if (DeclaredInStatement(name)) return W().Fail(kUnderDevelopment, i);
    h_.template Edit<CteItem>(item, [&](CteItem& c) { std::memcpy(c.name, name, std::strlen(name)); });
    const int32_t nameWord = i;
    // A recursive item sees its own name; a plain one reads a table of
    // that name, if any.
    if (recursive) {
      if (int32_t code = Register(item, name, nameWord); code != kOk) return code;
    }
    std::vector<int32_t> columns;
    if (W().Id(++i) == token::kOpenParen) {
      if (int32_t code = ColumnNames(i, columns); code != kOk) return code;
    }
    if (!W().Is(i, "AS")) return Refuse(i);
    if (++i >= end_) return Refuse(end_ - 1);
    uint32_t anchor = 0;
    if (int32_t code = Body(i, anchor); code != kOk) return code;
    h_.template Edit<CteItem>(item, [&](CteItem& c) { c.anchor = anchor; });
    if (recursive) {
      if (int32_t code = SplitRecursive(item, name, anchor); code != kOk) return code;
    } else if (int32_t code = Register(item, name, nameWord); code != kOk) {
      return code;
    }
    return columns.empty() ? kOk : ApplyColumnNames(anchor, columns);
  }

  // The name's table slot, in scope from here on.
  int32_t Register(uint32_t item, const char* name, int32_t word) {
    uint8_t number = 0;
    if (int32_t code = h_.AddWithTable(name, number); code != kOk) return W().Fail(code, word);
    h_.template Edit<CteItem>(item, [&](CteItem& c) { c.table_number = number; });
    return kOk;
  }

  // The same name twice in one clause.
  bool Declared(const char* name, uint32_t self) const {
    for (uint32_t item = h_.template Load<WithList>(list_).newest; item != 0;) {
      const auto c = h_.template Load<CteItem>(item);
      if (item != self && SameItemName(c, name)) return true;
      item = c.previous;
    }
    return false;
  }

  // A name another WITH clause of the statement declared, a view's among
  // them. A running statement finds a WITH query's rows by name, so two
  // queries of one name would read one result: not supported yet.
  bool DeclaredInStatement(const char* name) const {
    if (h_.WithNameTaken(name)) return true;
    uint32_t option = h_.OptionChain();
    for (uint32_t n = 0; option != 0 && n < kMostWithClauses; ++n) {
      const auto node = h_.template Load<StatementOptionNode>(option);
      for (uint32_t item = node.kind == kOptionWith ? h_.template Load<WithList>(node.data).newest : 0;
           item != 0 && node.data != list_;) {
        const auto c = h_.template Load<CteItem>(item);
        if (SameItemName(c, name)) return true;
        item = c.previous;
      }
      option = node.next;
    }
    return false;
  }

  // "(" name, ... ")": one word each; `i` ends after the ")".
  int32_t ColumnNames(int32_t& i, std::vector<int32_t>& columns) const {
    const int32_t close = W().MatchingClose(i, end_);
    if (close < 0) return Refuse(i);
    if (close == i + 1) return Refuse(close);
    for (int32_t start = i + 1; start <= close;) {
      int32_t stop = start;
      while (stop < close && W().Id(stop) != token::kComma) ++stop;
      if (stop - start != 1 || W().First(start) == '*') return W().Fail(kAliasListError, start);
      columns.push_back(start);
      start = stop + 1;
    }
    i = close + 1;
    return kOk;
  }

  // "(" SELECT ... ")"; `i` ends after the ")".
  int32_t Body(int32_t& i, uint32_t& anchor) {
    if (W().Id(i) != token::kOpenParen) return Refuse(i);
    const int32_t close = W().MatchingClose(i, end_);
    if (close < 0) return Refuse(i);
    if (!W().Is(i + 1, "SELECT") || i + 2 >= close) return Refuse(i + 1);
    if (int32_t code = h_.Query(i + 1, close, anchor); code != kOk) return code;
    if (anchor == 0) return Refuse(i + 1);
    i = close + 1;
    return kOk;
  }

  // A block that reads the item itself.
  bool RefersToItself(uint32_t block, const char* name) const {
    for (uint32_t ref = h_.template Load<QueryBlock>(block).first_table_ref; ref != 0;) {
      const auto r = h_.template Load<TableRef>(ref);
      if (r.kind == kTableRefWith && r.name_size != 0 && Same(h_.TextAt(r.name, r.name_size), name)) return true;
      ref = r.next;
    }
    return false;
  }

  uint32_t NextBlock(uint32_t block) const {
    const uint32_t link = h_.template Load<QueryBlock>(block).set_link;
    return link == 0 ? 0 : h_.template Load<SetOperationLink>(link).right;
  }

  // Anchor blocks first, then the recursive part: blocks that read the
  // item, cut from the anchor's chain with the operator between them kept.
  int32_t SplitRecursive(uint32_t item, const char* name, uint32_t anchor) {
    uint32_t previous = 0;
    uint32_t block = anchor;
    while (block != 0 && !RefersToItself(block, name)) {
      previous = block;
      block = NextBlock(block);
    }
    if (block == 0) return kOk;
    if (previous == 0) return Refuse(first_);
    const uint32_t cut = h_.template Load<QueryBlock>(previous).set_link;
    const uint8_t op = h_.template Load<SetOperationLink>(cut).op;
    if (op != kSetOpUnion && op != kSetOpUnionAll) return Refuse(first_);
    h_.template Edit<QueryBlock>(previous, [&](QueryBlock& b) { b.set_link = 0; });
    h_.template Edit<CteItem>(item, [&](CteItem& c) {
      c.recursive = block;
      c.recursive_op = op;
    });
    for (uint32_t b = block; b != 0; b = NextBlock(b)) {
      if (!RefersToItself(b, name)) return Refuse(first_);
    }
    return kOk;
  }

  // The names become the aliases of the visible items of the first block,
  // one each: a count that differs is refused.
  int32_t ApplyColumnNames(uint32_t block, const std::vector<int32_t>& columns) {
    size_t index = 0;
    for (uint32_t item = h_.template Load<QueryBlock>(block).first_select_item; item != 0;) {
      const auto s = h_.template Load<SelectItem>(item);
      if (s.hidden == 0) {
        if (index == columns.size()) return W().Fail(kAliasListError, columns.back());
        if (int32_t code = NameItem(item, columns[index++]); code != kOk) return code;
      }
      item = s.next;
    }
    return index == columns.size() ? kOk : W().Fail(kAliasListError, columns[index]);
  }

  int32_t NameItem(uint32_t item, int32_t word) {
    char name[kNameBytes] = {};
    if (!h_.Name(word, name)) return W().Fail(kAliasListError, word);
    const auto length = static_cast<uint32_t>(std::strlen(name));
    uint32_t text = 0;
    if (int32_t code = h_.StoreText(name, length + 1, text); code != kOk) return code;
    h_.template Edit<SelectItem>(item, [&](SelectItem& s) {
      s.alias = text;
      s.alias_size = static_cast<uint8_t>(length + 1);
    });
    return kOk;
  }

  Host& h_;
  int32_t first_;
  int32_t end_;
  uint32_t list_ = 0;
};

}  // namespace trelun
