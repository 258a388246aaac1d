#pragma once
// Query blocks built by hand for the result containers: select items
// parsed from text, GROUP BY and ORDER BY lists naming them, and rows of
// (a, b, c) handed over as the drivers hand them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/query_result_set.h"
#include "server/sql/exec/statement_memory_budget.h"
#include "core/session/expression_class.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun::testing {

class ResultSetFixture : public ExecFixture {
 protected:
  struct Key {
    uint32_t item;  // 0-based select item
    uint8_t direction = kOrderAscending;
  };
  struct BlockSpec {
    std::vector<std::string> items;
    std::vector<Key> group_by;
    std::vector<Key> order_by;
    bool distinct = false;
    std::vector<uint32_t> hidden;  // 0-based items added for a clause
    bool rollup = false;           // GROUP BY ... WITH ROLLUP
  };

  // The query block of `spec` in the arena.
  QueryBlock Block(const BlockSpec& spec) {
    QueryBlock block{};
    block.select_count = static_cast<uint32_t>(spec.items.size());
    block.from_count = 1;
    block.distinct = spec.distinct ? 1 : 0;
    item_handles_.clear();
    uint32_t previous = 0;
    for (size_t i = 0; i < spec.items.size(); ++i) {
      const uint32_t root = ParseBound(spec.items[i]);
      EXPECT_NE(root, 0u) << spec.items[i];
      SelectItem item{};
      item.expression = root;
      item.expression_class = GetExpressionClass(arena_, root);
      for (uint32_t h : spec.hidden) item.hidden |= h == i ? 1 : 0;
      if (item.expression_class == kClassAggregate) block.aggregate = 1;
      uint8_t* place = nullptr;
      uint32_t handle = 0;
      EXPECT_EQ(AllocRecord(arena_, sizeof(SelectItem), place, handle), 0);
      StoreRecord(place, item);
      if (previous == 0) {
        block.first_select_item = handle;
      } else {
        SelectItem before = LoadRecord<SelectItem>(At(previous));
        before.next = handle;
        StoreRecord(At(previous), before);
      }
      previous = handle;
      item_handles_.push_back(handle);
    }
    block.group_by = OrderListOf(spec.group_by, false, spec.rollup);
    block.order_by = OrderListOf(spec.order_by, true);
    return block;
  }

  uint32_t OrderListOf(const std::vector<Key>& keys, bool ordering, bool rollup = false) {
    if (keys.empty()) return 0;
    uint8_t* place = nullptr;
    uint32_t entries = 0;
    EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(sizeof(OrderItem) * keys.size()), place, entries), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
      OrderItem entry{};
      entry.direction = ordering ? keys[k].direction : 0;
      entry.select_item = keys[k].item < item_handles_.size() ? item_handles_[keys[k].item] : 0xFFFFFF;
      StoreRecord(place + k * sizeof(OrderItem), entry);
    }
    OrderList list{};
    list.count = static_cast<uint8_t>(keys.size());
    list.rollup = rollup ? 1 : 0;
    list.entries = entries;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof(OrderList), place, handle), 0);
    StoreRecord(place, list);
    return handle;
  }

  // The container's evaluator reads the fixture's arena.
  void Bind(CDataIDContainer& rows) {
    rows.Evaluator().services = &services_;
    rows.Evaluator().arena = &arena_;
  }

  // Adds one row of cells (columns a, b, c of table 1) with data id `id`.
  int32_t Add(CQueryDataID& rows, std::vector<ValueCell> cells, uint64_t id) {
    RowSlot slot = CellRow(std::move(cells));
    slot.data_id = id;
    return rows.AddRow(&slot, &id);
  }

  // Every output row as "v1,v2|v1,v2" in read order.
  static std::string Read(CDataIDContainer& rows) {
    std::string out;
    EXPECT_EQ(rows.MoveFirst(), 0);
    while (true) {
      const uint64_t* ids = nullptr;
      const ValueCell* row = nullptr;
      EXPECT_EQ(rows.NextRow(&ids, &row), 0);
      if (row == nullptr) break;
      if (!out.empty()) out += "|";
      for (uint32_t i = 0; i < rows.SelectCount(); ++i) out += (i ? "," : "") + Short(row[i]);
    }
    return out;
  }

  // A cell as the tests compare it: numbers bare, text bare, NULL.
  static std::string Short(const ValueCell& v) {
    std::string s = Show(v);
    for (const char* prefix : {"INT ", "BIGINT ", "DEC ", "DOUBLE "}) {
      if (s.rfind(prefix, 0) == 0) return s.substr(std::strlen(prefix));
    }
    if (s.size() >= 2 && s.front() == '\'') return s.substr(1, s.size() - 2);
    return s;
  }

  static ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s))); }

  std::vector<uint32_t> item_handles_;
};

}  // namespace trelun::testing
