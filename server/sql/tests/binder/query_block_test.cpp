// Query blocks once bound: positions of GROUP BY and ORDER BY, the arity
// of set operations, LIMIT forms, the grouping order taking over ORDER BY,
// hidden items for HAVING, and ONLY_FULL_GROUP_BY.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/expression_class.h"
#include "server/sql/tests/binder/binder_fixture.h"

namespace trelun::testing {
namespace {

using QueryBlocks = BinderFixture;

TEST_F(QueryBlocks, PositionsAndSetOperationArity) {
  struct Case {
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"SELECT a, b FROM t ORDER BY 3", kOrderByInvalid},
      {"SELECT a, b FROM t ORDER BY 2", kOk},
      {"SELECT a, b FROM t GROUP BY 3", kGroupByInvalid},
      {"SELECT a, b FROM t GROUP BY 1, 2", kOk},
      {"SELECT a FROM t UNION SELECT x, y FROM u", kUnionFieldCountMismatch},
      {"SELECT a, b FROM t UNION ALL SELECT x FROM u", kUnionFieldCountMismatch},
      {"SELECT a FROM t UNION SELECT x FROM u UNION SELECT * FROM u", kUnionFieldCountMismatch},
      // Hidden items (here the grouped b) are not counted.
      {"SELECT a FROM t GROUP BY a, b UNION SELECT x FROM u", kOk},
      {"SELECT a FROM t WHERE a IN (SELECT x FROM u UNION SELECT a, b FROM t)", kUnionFieldCountMismatch},
  };
  for (const Case& c : cases) EXPECT_EQ(BindAsSystem(c.sql), c.result) << c.sql;
}

TEST_F(QueryBlocks, PositionalEntriesNameTheVisibleItem) {
  ASSERT_EQ(BindAsSystem("SELECT a, b FROM t GROUP BY a, 2"), kOk) << message_;
  const QueryBlock block = Block();
  const OrderList group = Read<OrderList>(block.group_by);
  ASSERT_EQ(group.count, 2);
  const OrderItem second = Read<OrderItem>(group.entries + 8);
  EXPECT_EQ(second.position, 2);
  EXPECT_EQ(Text(Read<SelectItem>(second.select_item).text), "b");
}

TEST_F(QueryBlocks, LimitForms) {
  struct Case {
    const char* sql;
    uint64_t select_limit;
    uint8_t form;
    int32_t count;
    int32_t offset;
  } const cases[] = {
      {"SELECT a FROM t", UINT64_MAX, kLimitFormConstants, 2147483647, 0},
      {"SELECT a FROM t", 4294967295u, kLimitFormConstants, 2147483647, 0},
      {"SELECT a FROM t", 0, kLimitFormNone, 0, 0},
      {"SELECT a FROM t", 7, kLimitFormConstants, 7, 0},
      {"SELECT a FROM t LIMIT 2, 3", UINT64_MAX, kLimitFormConstants, 3, 2},
      {"SELECT a FROM t LIMIT 5", 0, kLimitFormConstants, 5, 0},
      {"SELECT a FROM t WHERE ROWNUM < 4 LIMIT 10", UINT64_MAX, kLimitFormConstants, 3, 0},
  };
  for (const Case& c : cases) {
    BinderSession session = Session(0, true);
    session.select_limit = c.select_limit;
    ASSERT_EQ(Bind(c.sql, session), kOk) << c.sql;
    const QueryBlock block = Block();
    EXPECT_EQ(block.limit_form, c.form) << c.sql << " " << c.select_limit;
    EXPECT_EQ(block.limit_count, c.count) << c.sql << " " << c.select_limit;
    EXPECT_EQ(block.limit_offset, c.offset) << c.sql << " " << c.select_limit;
  }
}

// LIMIT ?: the count and offset stay bound expressions for the execution
// that brings the parameters' values; what is neither constant nor a
// parameter is refused, as is a parameter beside a ROWNUM bound.
TEST_F(QueryBlocks, ParameterLimitsWaitForTheirValues) {
  struct Case {
    const char* sql;
    int32_t result;
    bool count_is_parameter;
    bool offset_is_parameter;
  } const cases[] = {
      {"SELECT a FROM t LIMIT ?", kOk, true, false},
      {"SELECT a FROM t LIMIT ?, ?", kOk, true, true},
      {"SELECT a FROM t LIMIT 2, ?", kOk, true, false},
      {"SELECT a FROM t LIMIT ? OFFSET 3", kOk, true, false},
      {"SELECT a FROM t WHERE ROWNUM < 4 LIMIT ?", kBadArgument, false, false},
      {"SELECT a FROM t LIMIT a", kBadArgument, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(BindAsSystem(c.sql), c.result) << c.sql << " " << message_;
    if (c.result != kOk) continue;
    const QueryBlock block = Block();
    EXPECT_EQ(block.limit_form, kLimitFormExpressions) << c.sql;
    const auto is_parameter = [&](int32_t handle) {
      const ExprNodeRecord n = Read<ExprNodeRecord>(static_cast<uint32_t>(handle));
      return n.op == 0 && Read<OperandRecord>(n.left).kind == static_cast<uint8_t>(OperandKind::kParameter);
    };
    EXPECT_EQ(is_parameter(block.limit_count), c.count_is_parameter) << c.sql;
    if (block.limit_offset != 0) {
      EXPECT_EQ(is_parameter(block.limit_offset), c.offset_is_parameter) << c.sql;
    }
  }
}

// SELECT ... INTO variables binds when it names one variable for each
// column of the outermost block; graph MATCH answers that it is not built.
TEST_F(QueryBlocks, IntoVariablesAndMatch) {
  struct Case {
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"SELECT a, b INTO @x, @y FROM t", kOk},
      {"SELECT a, b FROM t INTO @x, @y", kOk},
      {"SELECT COUNT(*) INTO @n FROM t GROUP BY a HAVING SUM(b) > 1", kOk},  // hidden items do not count
      {"SELECT a, b INTO @x FROM t", kIntoVariableCountMismatch},
      {"SELECT a INTO @x, @y FROM t", kIntoVariableCountMismatch},
      {"SELECT * INTO @x, @y FROM t", kIntoVariableCountMismatch},
      {"SELECT * INTO @x, @y, @z FROM t", kOk},
      {"SELECT a FROM t WHERE a = (SELECT x INTO @v FROM u)", kMisplacedInto},
      {"SELECT * FROM g MATCH g (NULL) <-[NULL]- (NULL)", kGraphMatchNotBuilt},
  };
  for (const Case& c : cases) EXPECT_EQ(BindAsSystem(c.sql), c.result) << c.sql << " " << message_;
}

// The directions and (table, column) of the GROUP BY entries.
struct Grouped {
  uint8_t direction;
  uint8_t column;
  bool operator==(const Grouped&) const = default;
};

TEST_F(QueryBlocks, GroupingTakesOverAnOrderItCovers) {
  auto grouping = [&]() {
    std::vector<Grouped> out;
    const QueryBlock block = Block();
    const OrderList group = Read<OrderList>(block.group_by);
    for (uint32_t k = 0; k < group.count; ++k) {
      const OrderItem entry = Read<OrderItem>(group.entries + 8 * k);
      out.push_back({entry.direction, Read<BoundSelectItem>(entry.select_item).column});
    }
    return out;
  };
  ASSERT_EQ(BindAsSystem("SELECT a FROM t GROUP BY a, b ORDER BY b DESC"), kOk) << message_;
  std::vector<Grouped> turned = grouping();
  ASSERT_EQ(turned.size(), 2u);
  EXPECT_EQ(turned[0], (Grouped{kOrderDescending, 2}));
  EXPECT_EQ(turned[1].column, 1);
  EXPECT_EQ(Read<OrderList>(Block().order_by).covered, 1);

  // Same order: the directions only.
  ASSERT_EQ(BindAsSystem("SELECT a FROM t GROUP BY a, b ORDER BY a DESC"), kOk) << message_;
  EXPECT_EQ(grouping()[0], (Grouped{kOrderDescending, 1}));
  EXPECT_EQ(Read<OrderList>(Block().order_by).covered, 1);

  // ORDER BY longer than GROUP BY, or not a grouped column: nothing changes.
  BinderSession loose = Session(0, true);
  loose.only_full_group_by = false;
  for (const char* sql : {"SELECT a, b FROM t GROUP BY a ORDER BY a, b", "SELECT a FROM t GROUP BY a, b ORDER BY c",
                          "SELECT a FROM t GROUP BY a, b ORDER BY a + 1"}) {
    ASSERT_EQ(Bind(sql, loose), kOk) << sql;
    const std::vector<Grouped> kept = grouping();
    EXPECT_EQ(kept[0].column, 1) << sql;
    EXPECT_EQ(kept[0].direction, 0) << sql;
    EXPECT_EQ(Read<OrderList>(Block().order_by).covered, 0) << sql;
  }
}

TEST_F(QueryBlocks, HavingAggregatesBecomeHiddenItems) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t GROUP BY a HAVING SUM(b) > 1"), kOk) << message_;
  const QueryBlock block = Block();
  const std::vector<BoundSelectItem> items = Items(block);
  EXPECT_EQ(block.select_count, items.size());
  const BoundSelectItem& last = items.back();
  EXPECT_EQ(last.hidden, 1);
  const ConditionPredicate having = Predicate(AndPredicates(Read<HavingNode>(Clauses(block).having).condition).at(0));
  EXPECT_EQ(last.expression, having.left);
  // The node reads the grouped row's cell at its item's place.
  EXPECT_EQ(Read<ExprNodeRecord>(having.left).reserved[2], items.size());

  // An aggregate the list shows under an alias is read from that item:
  // no item is added for it.
  ASSERT_EQ(BindAsSystem("SELECT a, SUM(b) AS s FROM t GROUP BY a HAVING s > 1"), kOk) << message_;
  const QueryBlock aliased = Block();
  const std::vector<BoundSelectItem> shown = Items(aliased);
  EXPECT_EQ(aliased.select_count, shown.size());
  size_t place = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].expression_class == kClassAggregate) place = i + 1;
  }
  ASSERT_NE(place, 0u);
  EXPECT_EQ(shown.back().hidden, 0);
  const ConditionPredicate s = Predicate(AndPredicates(Read<HavingNode>(Clauses(aliased).having).condition).at(0));
  EXPECT_EQ(Read<ExprNodeRecord>(s.left).reserved[2], place);
}

TEST_F(QueryBlocks, OnlyFullGroupBy) {
  struct Case {
    const char* sql;
    int32_t result;
  } const cases[] = {
      {"SELECT id, name FROM k GROUP BY id", kOk},
      {"SELECT name, price FROM k GROUP BY k.id", kOk},
      {"SELECT a, b FROM t GROUP BY a", kInvalidQueryField},
      {"SELECT a, COUNT(b), MAX(c) FROM t GROUP BY a", kOk},
      {"SELECT a + 1 FROM t GROUP BY a + 1", kOk},
      {"SELECT a + 1 FROM t GROUP BY a", kOk},
      {"SELECT b + 1 FROM t GROUP BY a", kInvalidQueryField},
      {"SELECT a FROM t GROUP BY a HAVING b > 1", kInvalidQueryField},
      {"SELECT a FROM t GROUP BY a ORDER BY b", kInvalidQueryField},
      {"SELECT a AS q FROM t GROUP BY q", kOk},
      {"SELECT name FROM k GROUP BY price", kInvalidQueryField},
  };
  for (const Case& c : cases) EXPECT_EQ(BindAsSystem(c.sql), c.result) << c.sql;
  EXPECT_EQ(BindAsSystem("SELECT a, b FROM t GROUP BY a"), kInvalidQueryField);
  EXPECT_STREQ(message_, "b");
  BinderSession loose = Session(0, true);
  loose.only_full_group_by = false;
  EXPECT_EQ(Bind("SELECT a, b FROM t GROUP BY a", loose), kOk);
}

// Every block keeps the columns it and the blocks inside it name (ROWNUM
// aside), ordered by table number; a sub-query that names a column of an
// outer block is correlated, one that names only its own is not.
TEST_F(QueryBlocks, ColumnReferencesDecideCorrelation) {
  struct Case {
    const char* sql;
    bool correlated;
    std::vector<std::string> inner;  // the sub-query's references: table number and column
  } const cases[] = {
      {"SELECT (SELECT x FROM u WHERE y = t.c) FROM t", true, {"1.3", "2.1", "2.2"}},
      {"SELECT (SELECT t.a FROM u) FROM t", true, {"1.1"}},
      {"SELECT (SELECT MAX(x) FROM u WHERE y = 1) FROM t", false, {"2.1", "2.2"}},
      {"SELECT (SELECT ROWNUM FROM u) FROM t", false, {}},
      {"SELECT (SELECT y FROM u ORDER BY x) FROM t", false, {"2.2", "2.1"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    ASSERT_EQ(manager.BuildExecutePlan(), kOk) << c.sql << " " << message_;
    const QueryBlock outer = Block();
    const ExprNodeRecord item = Read<ExprNodeRecord>(Items(outer).at(0).expression);
    ASSERT_EQ(item.left_kind, kOperandIsSubquery) << c.sql;
    const QueryBlock inner = Read<QueryBlock>(item.left);
    std::vector<std::string> named;
    for (uint32_t i = 0; i < inner.reference_count; ++i) {
      const auto reference = Read<ColumnReference>(Read<uint32_t>(inner.references + 4 * i));
      named.push_back(std::to_string(reference.table_number) + "." + std::to_string(reference.column));
    }
    EXPECT_EQ(named, c.inner) << c.sql;
    bool correlated = false;
    ASSERT_EQ(manager.IsCorrelatedBlock(item.left, correlated), kOk) << c.sql;
    EXPECT_EQ(correlated, c.correlated) << c.sql;
    ASSERT_EQ(manager.IsCorrelatedBlock(Head().first_record, correlated), kOk) << c.sql;
    EXPECT_FALSE(correlated) << c.sql;
    // The outer block keeps the sub-query's references with its own.
    EXPECT_EQ(outer.reference_count, inner.reference_count) << c.sql;
  }
}

}  // namespace
}  // namespace trelun::testing
