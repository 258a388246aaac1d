// Select lists once bound: stars expanded in place, in display order for
// tables that keep one, with the JSON document column when the session
// asks; plain columns and mixed aggregate items recorded in their items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/expression_class.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using Names = std::vector<std::string>;

class SelectList : public BinderFixture {
 protected:
  Names Bound(const std::string& sql, bool json = false) {
    BinderSession session = Session(0, true);
    session.show_json_column = json;
    EXPECT_EQ(Bind(sql, session), kOk) << sql;
    return ItemNames(Block());
  }
};

TEST_F(SelectList, StarsExpandInPlace) {
  struct Case {
    const char* sql;
    Names names;
  } const cases[] = {
      {"SELECT * FROM t", {"a", "b", "c"}},
      {"SELECT * FROM t, u", {"a", "b", "c", "x", "y"}},
      {"SELECT t.*, u.x FROM t, u", {"a", "b", "c", "x"}},
      {"SELECT u.x, t.* FROM t, u", {"x", "a", "b", "c"}},
      {"SELECT u.*, 1 FROM t, u", {"x", "y", "1"}},
      {"SELECT *, a FROM t", {"a", "b", "c", "a"}},
      {"SELECT * FROM (SELECT a, b AS bee FROM t) d", {"a", "bee"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Bound(c.sql), c.names) << c.sql;
}

TEST_F(SelectList, ExpandedItemsNameTheirColumns) {
  ASSERT_EQ(Bound("SELECT * FROM t, u"), (Names{"a", "b", "c", "x", "y"}));
  const QueryBlock block = Block();
  EXPECT_EQ(block.select_count, 5u);
  const std::vector<BoundSelectItem> items = Items(block);
  const struct {
    uint8_t column, table;
    int32_t object;
    uint8_t kind;
  } expected[] = {{1, 1, kTableT, 7}, {2, 1, kTableT, 7}, {3, 1, kTableT, 7}, {1, 2, kTableU, 1}, {2, 2, kTableU, 1}};
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].expression_class, kClassColumn) << i;
    EXPECT_EQ(items[i].column, expected[i].column) << i;
    EXPECT_EQ(items[i].table_number, expected[i].table) << i;
    EXPECT_EQ(items[i].object_id, expected[i].object) << i;
    EXPECT_EQ(items[i].object_kind, expected[i].kind) << i;
    // The item's expression is the column operand, bound at the top level.
    const ExprNodeRecord node = Read<ExprNodeRecord>(items[i].expression);
    const ColumnReference column = Read<ColumnReference>(node.left);
    EXPECT_EQ(column.column, expected[i].column) << i;
    EXPECT_EQ(column.table_number, expected[i].table) << i;
    EXPECT_EQ(column.query_level, 1) << i;
    EXPECT_EQ(column.object_id, expected[i].object) << i;
  }
}

TEST_F(SelectList, DisplayOrderOfTables) {
  BinderCatalogue reordered(true);
  services_.dictionary = &reordered.dictionary;
  EXPECT_EQ(Bound("SELECT * FROM t"), (Names{"c", "a", "b"}));
  EXPECT_EQ(Items(Block())[0].column, 3);
  // Plain columns keep their own numbers whatever the display order.
  EXPECT_EQ(Bound("SELECT b FROM t"), (Names{"b"}));
  EXPECT_EQ(Items(Block())[0].column, 2);
}

TEST_F(SelectList, JsonDocumentColumnWhenAsked) {
  EXPECT_EQ(Bound("SELECT * FROM t", true), (Names{"a", "b", "c", "$"}));
  const BoundSelectItem json = Items(Block()).back();
  EXPECT_EQ(json.column, kJsonDocumentColumn);
  EXPECT_EQ(Text(json.alias), "$JSON");
  EXPECT_EQ(json.alias_size, 6);
  EXPECT_EQ(json.text_size, 2);
  EXPECT_EQ(Bound("SELECT * FROM t", false).size(), 3u);
}

TEST_F(SelectList, MixedAggregateItems) {
  ASSERT_EQ(Bound("SELECT a + SUM(b) FROM t").size(), 1u);
  const QueryBlock block = Block();
  EXPECT_EQ(block.reserved11, 1) << "the block mixes aggregates";
  const BoundSelectItem item = Items(block)[0];
  EXPECT_EQ(item.expression_class, kClassMixed);
  EXPECT_EQ(item.aggregate_slots, 1);
  // The SUM call under the addition holds slot 0.
  const ExprNodeRecord root = Read<ExprNodeRecord>(item.expression);
  ASSERT_EQ(root.right_kind, kOperandIsNode);
  const ExprNodeRecord sum = Read<ExprNodeRecord>(root.right);
  EXPECT_EQ(sum.left_kind, kOperandIsCall);
  EXPECT_EQ(sum.reserved[4], 0);
  // A plain column of the same block is bound to its table.
  ASSERT_EQ(Bound("SELECT b, c FROM t").size(), 2u);
  EXPECT_EQ(Items(Block())[1].column, 3);
}

TEST_F(SelectList, Refusals) {
  struct Case {
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"SELECT zz FROM t", kUnknownColumn},
      {"SELECT a FROM t, t AS t2", kFieldTableNotSpecified},
      {"SELECT u.a FROM t, u", kUnknownColumn},
  };
  for (const Case& c : cases) EXPECT_EQ(BindAsSystem(c.sql), c.result) << c.sql;
  // A qualified star in a block without that table.
  ASSERT_EQ(Parse("SELECT t.* FROM t"), 0);
  const QueryBlock block = Block();
  const SelectItem star = Read<SelectItem>(block.first_select_item);
  const ExprNodeRecord node = Read<ExprNodeRecord>(star.expression);
  OperandRecord operand = Read<OperandRecord>(node.left);
  operand.table_number = 7;
  Write(node.left, operand);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  EXPECT_EQ(manager.BuildExecutePlan(), kInvalidObject);
}

}  // namespace
}  // namespace trelun::testing
