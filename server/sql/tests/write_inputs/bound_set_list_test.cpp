// An UPDATE's SET list mapped onto one target table's slots: the items of
// other tables are passed over, a damaged list is refused.
#include "server/sql/exec/engine/bound_set_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tests/support/record_test_table.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

constexpr int32_t kTarget = 40;
constexpr int32_t kOther = 41;

struct ItemSpec {
  int32_t object_id;
  uint8_t column;
  uint32_t column_references = 0;
  uint8_t table_number = 0;  // the alias's; 0 unqualified
};

class BoundSetListTest : public ::testing::Test {
 protected:
  BoundSetListTest() : statement_(static_cast<uint8_t>(StatementClass::kUpdate)), view_(&statement_.arena()) {
    table_.m_nObjectID = kTarget;
    table_.m_nObjectType = static_cast<uint8_t>(ObjectKind::Table);
  }

  // The items chained in order; the first's handle.
  uint32_t Chain(const std::vector<ItemSpec>& items) {
    uint32_t next = 0;
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      BoundAssignment bound{};
      bound.object_id = item->object_id;
      bound.object_kind = static_cast<uint8_t>(ObjectKind::Table);
      bound.column = item->column;
      bound.column_references = item->column_references;
      bound.table_number = item->table_number;
      bound.next = next;
      uint32_t at = 0;
      EXPECT_EQ(view_.Append(sizeof bound, true, at), kOk);
      EXPECT_TRUE(view_.Store(at, bound));
      next = at;
    }
    return next;
  }

  testing::RecordTestTable columns_{{{ValueType::Int}, {ValueType::Int}, {ValueType::Int}}};
  ObjectInfo table_;
  testing::TestStatement statement_;
  DocumentView view_;
};

TEST_F(BoundSetListTest, MapsTheTablesItemsOntoTheirSlots) {
  const uint32_t first = Chain({{kOther, 1}, {kTarget, 3}, {kOther, 2}, {kTarget, 1, 0x40}});
  BoundSetList list;
  ASSERT_EQ(list.Map(view_, first, table_, 0, columns_.columns()), kOk);
  EXPECT_NE(list.assignments()[0], nullptr);
  EXPECT_EQ(list.assignments()[1], nullptr);
  EXPECT_NE(list.assignments()[2], nullptr);
  EXPECT_EQ(list.given()[1], SlotValue::kMissing);
  EXPECT_TRUE(list.reads_columns());
  // The slots in the order the list names them: their values are
  // evaluated so, each reading those before it.
  EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), (std::vector<uint8_t>{2, 0}));

  // Mapped again for another list: nothing of the first stays.
  ASSERT_EQ(list.Map(view_, Chain({{kTarget, 2}}), table_, 0, columns_.columns()), kOk);
  EXPECT_EQ(list.assignments()[0], nullptr);
  EXPECT_NE(list.assignments()[1], nullptr);
  EXPECT_FALSE(list.reads_columns());
  EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), (std::vector<uint8_t>{1}));
}

// `UPDATE t a JOIN t b … SET a.x = …, b.x = …`: one table, two targets,
// each taking only its own alias's items (and those naming no alias).
TEST_F(BoundSetListTest, ATableJoinedWithItselfTakesEachAliasItsOwnItems) {
  const uint32_t first = Chain({{kTarget, 2, 0, 1}, {kTarget, 2, 0, 2}, {kTarget, 3, 0, 2}, {kTarget, 1, 0, 0}});
  struct Case {
    uint8_t table_number;
    std::vector<uint8_t> order;
  };
  for (const Case& c : {Case{1, {1, 0}}, Case{2, {1, 2, 0}}, Case{3, {0}}}) {
    SCOPED_TRACE(c.table_number);
    BoundSetList list;
    ASSERT_EQ(list.Map(view_, first, table_, c.table_number, columns_.columns()), kOk);
    EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), c.order);
    bool changed[256] = {};
    ASSERT_EQ(ChangedColumnsOf(view_, first, table_, c.table_number, changed), kOk);
    for (uint8_t column = 1; column <= 3; ++column) {
      const bool set = std::find(c.order.begin(), c.order.end(), column - 1) != c.order.end();
      EXPECT_EQ(changed[column], set) << int{column};
    }
  }
  // Every alias at once: both items of column 2 stay, in the list's order.
  BoundSetList list;
  ASSERT_EQ(list.Map(view_, first, table_, 0, columns_.columns()), kOk);
  EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()),
            (std::vector<uint8_t>{1, 1, 2, 0}));
}

// `SET a = a + 1, a = a * 2`: a column set twice keeps both items where
// the list names them, so the second reads what the first assigned; the
// slot's own item is the last one.
TEST_F(BoundSetListTest, AColumnSetTwiceKeepsEachItemInTheListsOrder) {
  for (const uint32_t reads : {0u, 0x40u}) {
    SCOPED_TRACE(reads);
    const uint32_t first = Chain({{kTarget, 2, reads}, {kTarget, 1}, {kTarget, 2, reads}});
    std::vector<const void*> items;
    BoundAssignment walked{};
    for (uint32_t at = first; at != 0; at = walked.next) {
      ASSERT_TRUE(view_.Load(at, walked));
      items.push_back(view_.At(at, sizeof(BoundAssignment)));
    }
    BoundSetList list;
    ASSERT_EQ(list.Map(view_, first, table_, 0, columns_.columns()), kOk);
    EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(std::vector<const void*>(list.order_items(), list.order_items() + list.order_count()), items);
    EXPECT_EQ(static_cast<const void*>(list.assignments()[1]), items[2]);
    EXPECT_EQ(list.reads_columns(), reads != 0);
  }
}

// A wide table and a long list outgrow the room a list holds in itself:
// every slot and item still maps, in order, and a list mapped again after
// one that outgrew it (on a narrower table, then on the wide one) keeps
// nothing of the earlier mapping.
TEST_F(BoundSetListTest, AWideTableAndALongListMapLikeAShortOne) {
  const std::vector<testing::ColumnSpec> wide_specs(200, testing::ColumnSpec{ValueType::Int});
  testing::RecordTestTable wide(wide_specs);
  std::vector<ItemSpec> items;
  std::vector<uint8_t> expected_order;
  for (int column = 200; column >= 1; column -= 3) {  // every third column, from the last
    items.push_back({kTarget, static_cast<uint8_t>(column)});
    expected_order.push_back(static_cast<uint8_t>(column - 1));
  }
  for (int repeat = 0; repeat < 40; ++repeat) {  // column 6, named again and again
    items.push_back({kTarget, 6});
    expected_order.push_back(5);
  }
  const uint32_t long_list = Chain(items);
  const uint32_t short_list = Chain({{kTarget, 2}});
  BoundSetList list;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(list.Map(view_, long_list, table_, 0, wide.columns()), kOk);
    ASSERT_EQ(list.order_count(), expected_order.size());
    EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), expected_order);
    for (uint32_t slot = 0; slot < 200; ++slot) {
      const bool named = slot == 5 || (200 - 1 - slot) % 3 == 0;
      EXPECT_EQ(list.assignments()[slot] != nullptr, named) << slot;
      EXPECT_EQ(list.given()[slot], named ? SlotValue::kValue : SlotValue::kMissing) << slot;
    }
    // Column 6's own item is the list's last.
    EXPECT_EQ(list.assignments()[5], list.order_items()[list.order_count() - 1]);

    ASSERT_EQ(list.Map(view_, short_list, table_, 0, columns_.columns()), kOk);
    EXPECT_EQ(std::vector<uint8_t>(list.order(), list.order() + list.order_count()), (std::vector<uint8_t>{1}));
    EXPECT_EQ(list.assignments()[0], nullptr);
    EXPECT_NE(list.assignments()[1], nullptr);
    EXPECT_EQ(list.assignments()[2], nullptr);
  }
}

TEST_F(BoundSetListTest, RefusesAListThatDoesNotFitTheTable) {
  struct Case {
    int32_t expected;
    std::vector<ItemSpec> items;
    const char* name;
  };
  const Case cases[] = {
      {kInvalidFieldNumber, {{kTarget, 4}}, "a column the table lacks"},
      {kInvalidFieldNumber, {{kTarget, 0}}, "an unbound column"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundSetList list;
    EXPECT_EQ(list.Map(view_, Chain(c.items), table_, 0, columns_.columns()), c.expected);
  }
  BoundSetList list;
  EXPECT_EQ(list.Map(view_, 0x7FFFFFF0u, table_, 0, columns_.columns()), kBadArgument);  // outside the document
  // A chain that loops ends at the binder's longest.
  const uint32_t first = Chain({{kOther, 1}});
  BoundAssignment looped{};
  ASSERT_TRUE(view_.Load(first, looped));
  looped.next = first;
  ASSERT_TRUE(view_.Store(first, looped));
  EXPECT_EQ(list.Map(view_, first, table_, 0, columns_.columns()), kBadArgument);
}

}  // namespace
}  // namespace trelun
