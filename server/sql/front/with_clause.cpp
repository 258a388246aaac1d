// WITH [RECURSIVE] name [(columns)] AS (query), ...: the common table
// expressions of a statement or of a derived table. Their names are table
// slots of the kind that refers to a WITH query, visible to the FROM lists
// parsed until the clause's scope ends.
#include <vector>

#include "core/session/from_records.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"
#include "server/sql/front/table_slots.h"

namespace trelun {
namespace {

constexpr uint32_t kNameRoom = 32;
// More WITH clauses than one statement can hold: a chain this long runs back.
constexpr uint32_t kMostWithClauses = 4096;
// The level of a table slot whose WITH query is out of scope: deeper than
// any query, so no lookup sees it.
constexpr uint8_t kOutOfScope = 255;

class WithParser {
 public:
  WithParser(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end)
      : p_(parser), t_(tokens), w_(parser, tokens), first_(first), end_(end) {}

  int32_t Run(uint32_t& withList, int32_t& next) {
    if (withList == 0) {
      if (int32_t code = NewQueryRecord<WithList>(p_, withList); code != kOk) return code;
    }
    list_ = withList;
    int32_t i = first_;
    const bool allRecursive = w_.Is(i, "RECURSIVE");
    while (true) {
      if (int32_t code = Item(i, allRecursive); code != kOk) return code;
      if (i >= end_) return Refuse(end_ - 1);
      if (w_.Id(i) != token::kComma) break;
      if (++i >= end_) return Refuse(end_ - 1);
    }
    next = i;
    return kOk;
  }

 private:
  int32_t Refuse(int32_t at) const { return w_.Fail(kWithSyntaxError, at); }

  int32_t Item(int32_t& i, bool allRecursive) {
    uint32_t item = 0;
    if (int32_t code = NewQueryRecord<CteItem>(p_, item); code != kOk) return code;
    const auto list = LoadQueryRecord<WithList>(p_, list_);
    EditQueryRecord<CteItem>(p_, item, [&](CteItem& c) { c.previous = list.newest; });
    EditQueryRecord<WithList>(p_, list_, [&](WithList& l) {
      ++l.count;
      l.newest = item;
      if (l.first == 0) l.first = item;
    });
    bool recursive = allRecursive;
    if (w_.Is(i, "RECURSIVE")) {
      recursive = true;
      if (++i >= end_) return Refuse(end_ - 1);
    }
    char name[CParseSql::kNameBufferSize] = {};
    if (p_.GetNameToken(t_.words[i], t_.lengths[i], name) == 0 || std::strlen(name) >= kNameRoom) return Refuse(i);
    if (Declared(name, item)) return Refuse(i);
    if (DeclaredInStatement(name)) return w_.Fail(kUnderDevelopment, i);
    EditQueryRecord<CteItem>(p_, item, [&](CteItem& c) { std::memcpy(c.name, name, std::strlen(name)); });
    const int32_t nameWord = i;
    // A recursive item sees its own name; a plain one reads a table of
    // that name, if any.
    if (recursive) {
      if (int32_t code = Register(item, name, nameWord); code != kOk) return code;
    }
    std::vector<int32_t> columns;
    if (w_.Id(++i) == token::kOpenParen) {
      if (int32_t code = ColumnNames(i, columns); code != kOk) return code;
    }
    if (!w_.Is(i, "AS")) return Refuse(i);
    if (++i >= end_) return Refuse(end_ - 1);
    uint32_t anchor = 0;
    if (int32_t code = Body(i, anchor); code != kOk) return code;
    EditQueryRecord<CteItem>(p_, item, [&](CteItem& c) { c.anchor = anchor; });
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
    if (int32_t code = p_.CheckTableSlotRoom(); code != kOk) return w_.Fail(code, word);
    if (int32_t code = p_.AddTableSlot("", name, kTableRefWith, number); code != kOk) return w_.Fail(code, word);
    p_.tableSlots[number - 1].level = p_.queryDepth;
    EditQueryRecord<CteItem>(p_, item, [&](CteItem& c) { c.table_number = number; });
    return kOk;
  }

  // The same name twice in one clause.
  bool Declared(const char* name, uint32_t self) {
    for (uint32_t item = LoadQueryRecord<WithList>(p_, list_).newest; item != 0;) {
      const auto c = LoadQueryRecord<CteItem>(p_, item);
      if (item != self && StrCompareNoCase(c.name, name) == 0) return true;
      item = c.previous;
    }
    return false;
  }

  // A name another WITH clause of the statement declared, a view's among
  // them. A running statement finds a WITH query's rows by name, so two
  // queries of one name would read one result: not supported yet.
  bool DeclaredInStatement(const char* name) const {
    for (int32_t k = 0; k < p_.tableCount; ++k) {
      const TableSlot& slot = p_.tableSlots[k];
      if (slot.kind == kTableRefWith && slot.from_list == 0 && StrCompareNoCase(slot.name, name) == 0) return true;
    }
    const uint8_t* head = p_.Head();
    if (head == nullptr) return false;
    uint32_t option = LoadRecord<StatementHeadRecord>(head).option_chain;
    for (uint32_t n = 0; option != 0 && n < kMostWithClauses; ++n) {
      const auto node = LoadQueryRecord<StatementOptionNode>(p_, option);
      for (uint32_t item = node.kind == kOptionWith ? LoadQueryRecord<WithList>(p_, node.data).newest : 0;
           item != 0 && node.data != list_;) {
        const auto c = LoadQueryRecord<CteItem>(p_, item);
        if (StrCompareNoCase(c.name, name) == 0) return true;
        item = c.previous;
      }
      option = node.next;
    }
    return false;
  }

  // "(" name, ... ")": one word each; `i` ends after the ")".
  int32_t ColumnNames(int32_t& i, std::vector<int32_t>& columns) {
    const int32_t close = w_.MatchingClose(i, end_);
    if (close < 0) return Refuse(i);
    if (close == i + 1) return Refuse(close);
    for (int32_t start = i + 1; start <= close;) {
      int32_t stop = start;
      while (stop < close && w_.Id(stop) != token::kComma) ++stop;
      if (stop - start != 1 || w_.First(start) == '*') return w_.Fail(kAliasListError, start);
      columns.push_back(start);
      start = stop + 1;
    }
    i = close + 1;
    return kOk;
  }

  // "(" SELECT ... ")"; `i` ends after the ")".
  int32_t Body(int32_t& i, uint32_t& anchor) {
    if (w_.Id(i) != token::kOpenParen) return Refuse(i);
    const int32_t close = w_.MatchingClose(i, end_);
    if (close < 0) return Refuse(i);
    if (!w_.Is(i + 1, "SELECT") || i + 2 >= close) return Refuse(i + 1);
    TokenRange range{};
    range.first = i + 1;
    range.end = close;
    QueryOutputs out;
    if (int32_t code = ParseQueryExpression(p_, t_, range, false, out); code != kOk) return code;
    if (out.block == 0) return Refuse(i + 1);
    anchor = out.block;
    i = close + 1;
    return kOk;
  }

  // A block that reads the item itself.
  bool RefersToItself(uint32_t block, const char* name) {
    for (uint32_t ref = LoadQueryRecord<QueryBlock>(p_, block).first_table_ref; ref != 0;) {
      const auto r = LoadQueryRecord<TableRef>(p_, ref);
      const uint8_t* text = RecordAddress(*p_.arena, r.name);
      if (r.kind == kTableRefWith && text != nullptr && StrCompareNoCase(reinterpret_cast<const char*>(text), name) == 0) {
        return true;
      }
      ref = r.next;
    }
    return false;
  }

  // Anchor blocks first, then the recursive part: blocks that read the
  // item, cut from the anchor's chain with the operator between them kept.
  int32_t SplitRecursive(uint32_t item, const char* name, uint32_t anchor) {
    uint32_t previous = 0;
    uint32_t block = anchor;
    while (block != 0 && !RefersToItself(block, name)) {
      previous = block;
      const uint32_t link = LoadQueryRecord<QueryBlock>(p_, block).set_link;
      block = link == 0 ? 0 : LoadQueryRecord<SetOperationLink>(p_, link).right;
    }
    if (block == 0) return kOk;
    if (previous == 0) return Refuse(first_);
    const uint32_t cut = LoadQueryRecord<QueryBlock>(p_, previous).set_link;
    const uint8_t op = LoadQueryRecord<SetOperationLink>(p_, cut).op;
    if (op != kSetOpUnion && op != kSetOpUnionAll) return Refuse(first_);
    EditQueryRecord<QueryBlock>(p_, previous, [&](QueryBlock& b) { b.set_link = 0; });
    EditQueryRecord<CteItem>(p_, item, [&](CteItem& c) {
      c.recursive = block;
      c.recursive_op = op;
    });
    for (uint32_t b = block; b != 0;) {
      if (!RefersToItself(b, name)) return Refuse(first_);
      const uint32_t link = LoadQueryRecord<QueryBlock>(p_, b).set_link;
      b = link == 0 ? 0 : LoadQueryRecord<SetOperationLink>(p_, link).right;
    }
    return kOk;
  }

  // The names become the aliases of the visible items of the first block,
  // one each: a count that differs is refused.
  int32_t ApplyColumnNames(uint32_t block, const std::vector<int32_t>& columns) {
    size_t index = 0;
    for (uint32_t item = LoadQueryRecord<QueryBlock>(p_, block).first_select_item; item != 0;) {
      const auto s = LoadQueryRecord<SelectItem>(p_, item);
      if (s.hidden == 0) {
        if (index == columns.size()) return w_.Fail(kAliasListError, columns.back());
        if (int32_t code = NameItem(item, columns[index++]); code != kOk) return code;
      }
      item = s.next;
    }
    return index == columns.size() ? kOk : w_.Fail(kAliasListError, columns[index]);
  }

  int32_t NameItem(uint32_t item, int32_t word) {
    char name[CParseSql::kNameBufferSize] = {};
    if (p_.GetNameToken(t_.words[word], t_.lengths[word], name) == 0) return w_.Fail(kAliasListError, word);
    const uint32_t length = static_cast<uint32_t>(std::strlen(name));
    uint32_t text = 0;
    if (int32_t code = StoreQueryText(p_, name, length, text); code != kOk) return code;
    EditQueryRecord<SelectItem>(p_, item, [&](SelectItem& s) {
      s.alias = text;
      s.alias_size = static_cast<uint8_t>(length + 1);
    });
    return kOk;
  }

  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
  int32_t first_;
  int32_t end_;
  uint32_t list_ = 0;
};

}  // namespace

int32_t ParseWithClause(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end, uint32_t& withList,
                        int32_t& next) {
  if (first >= end) return QueryWords(parser, tokens).Fail(kWithSyntaxError, first);
  return WithParser(parser, tokens, first, end).Run(withList, next);
}

bool NamesWithQuery(const CParseSql& parser, const char* name) {
  for (int32_t i = parser.withScopeFloor; i < parser.tableCount; ++i) {
    const TableSlot& slot = parser.tableSlots[i];
    if (slot.kind == kTableRefWith && slot.from_list == 0 && slot.level <= parser.queryDepth &&
        StrCompareNoCase(slot.name, name) == 0) {
      return true;
    }
  }
  return false;
}

void HideWithQueries(CParseSql& parser, uint32_t withList) {
  for (uint32_t item = LoadQueryRecord<WithList>(parser, withList).newest; item != 0;) {
    const auto c = LoadQueryRecord<CteItem>(parser, item);
    if (c.table_number > 0 && c.table_number <= parser.tableCount) {
      parser.tableSlots[c.table_number - 1].level = kOutOfScope;
    }
    item = c.previous;
  }
}

}  // namespace trelun
