// The join planner through the real parser and binder: the plan records a
// block gets (steps, positions, join methods), outer joins kept or
// searched, derived equalities, and the position of every predicate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/optimizer/join_planner.h"
#include "server/sql/tests/binder/planner_fixture.h"

namespace trelun::testing {
namespace {

using JoinPlanner = PlannerFixture;

TEST_F(JoinPlanner, OneTableIsItsOwnPlan) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t WHERE a = 1"), kOk) << message_;
  const QueryBlock block = Block();
  const std::vector<PlanTableRecord> steps = Steps(block);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].table_number, 1);
  EXPECT_EQ(steps[0].object_id, kTableT);
  EXPECT_EQ(steps[0].access_kind, kAccessIndex);  // the index on a
  EXPECT_NE(steps[0].access, 0u);
  EXPECT_EQ(steps[0].driver_kind, kDriverFirst);
  EXPECT_EQ(steps[0].join_follows, 0);
  EXPECT_EQ(steps[0].position, 1);
  EXPECT_EQ(PositionMap(block), (std::vector<uint8_t>{0, 1}));
  // No join search ran: the table was asked about once, alone.
  EXPECT_EQ(stand_.questions, 1);
}

TEST_F(JoinPlanner, ASearchedPlanIsOneChainOfTableSteps) {
  ASSERT_EQ(BindAsSystem("SELECT * FROM t, u, k WHERE t.b = u.y AND u.x = k.id AND t.a = 5"), kOk) << message_;
  const QueryBlock block = Block();
  const std::vector<PlanTableRecord> steps = Steps(block);
  ASSERT_EQ(steps.size(), 3u);
  std::vector<uint8_t> expected_map(4, 0);
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(steps[k].form, kPlanStepTable);
    EXPECT_EQ(steps[k].position, k + 1);
    EXPECT_EQ(steps[k].query_level, 1);
    EXPECT_EQ(steps[k].join_follows, k + 1 < steps.size() ? 1 : 0);
    EXPECT_EQ(steps[k].driver_kind, k == 0 ? kDriverFirst : steps[k].join_method == 3 ? kDriverHash : kDriverNested);
    if (k > 0) {
      EXPECT_EQ(steps[k].join_type_in, kJoinInner);
    }
    expected_map[steps[k].table_number] = static_cast<uint8_t>(k + 1);
  }
  EXPECT_EQ(PositionMap(block), expected_map);
}

TEST_F(JoinPlanner, EqualCostsKeepThePlanReachedFirst) {
  // One table twice: every order costs the same.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3"), kOk) << message_;
  EXPECT_EQ(Order(Block()), (std::vector<int>{1, 2, 3}));
  for (const PlanTableRecord& step : Steps(Block())) {
    if (step.position > 1) {
      EXPECT_EQ(step.join_method, kJoinMethodNestedLoop);
    }
  }
}

TEST_F(JoinPlanner, PositionsOfPredicates) {
  struct Case {
    const char* sql;
    bool inner_block;  // the predicate lies in the sub-query's WHERE
    const char* what;
  };
  const Case cases[] = {
      {"SELECT * FROM t t1, t t2, t t3 WHERE t1.a + t3.b = 1", false, "tables at two positions: the later"},
      {"SELECT * FROM t t1, t t2, t t3 WHERE t2.c = 4", false, "one table: its position"},
      {"SELECT a FROM t WHERE b IN (SELECT x FROM u WHERE t.c = 1)", true, "outer columns only: 0"},
      {"SELECT a FROM t WHERE b IN (SELECT x FROM u WHERE y = t.c)", true, "its own column and an outer one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << message_;
    QueryBlock block = Block();
    uint32_t predicate = AndPredicates(Clauses(block).where).at(0);
    if (c.inner_block) {
      block = Read<QueryBlock>(Read<uint32_t>(Predicate(predicate).right + 8));
      predicate = AndPredicates(Clauses(block).where).at(0);
    }
    const std::vector<uint8_t> map = PositionMap(block);
    const ConditionPredicate p = Predicate(predicate);
    ExpressionReach reach;
    DocumentView view(&document_);
    PlanDocument doc(view, block.update_delete);
    doc.PredicateReach(predicate, true, reach);
    uint8_t expected = 0;
    for (size_t n = 1; n < map.size(); ++n) {
      if ((reach.tables & TableBit(static_cast<uint8_t>(n))) != 0) expected = std::max(expected, map[n]);
    }
    EXPECT_EQ(p.join_position, expected);
    if (std::string(c.what).find("outer columns only") != std::string::npos) {
      EXPECT_EQ(p.join_position, 0);
    }
  }
  // Tables at positions 1 and 3 give 3.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE t1.a + t3.b = 1"), kOk);
  const std::vector<uint8_t> map = PositionMap(Block());
  const ConditionPredicate p = Predicate(AndPredicates(Clauses(Block()).where).at(0));
  ASSERT_EQ(map, (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(p.join_position, 3);
}

TEST_F(JoinPlanner, JoinMethods) {
  struct Case {
    const char* sql;
    std::vector<int> order;
    uint8_t method;  // of the second table
    const char* what;
  };
  // t is small; u and k are large.
  t_rows_ = 10;
  u_rows_ = 100000;
  k_rows_ = 100000;
  const Case cases[] = {
      {"SELECT * FROM t, u WHERE t.b = u.x", {1, 2}, kJoinMethodEqualityKey, "the whole unique key of u"},
      {"SELECT * FROM t, k WHERE k.id > t.b", {1, 2}, kJoinMethodKeyRange, "a range on the key of k"},
      // The small table is the one a hash join builds.
      {"SELECT * FROM t, u WHERE t.c = u.y", {2, 1}, kJoinMethodHash, "an equality without usable index"},
      {"SELECT * FROM t, u WHERE t.a = 1", {1, 2}, kJoinMethodNestedLoop, "no predicate links the tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << message_;
    const QueryBlock block = Block();
    EXPECT_EQ(Order(block), c.order);
    const PlanTableRecord inner = Steps(block).at(1);
    EXPECT_EQ(inner.join_method, c.method);
    EXPECT_EQ(inner.driver_kind, c.method == kJoinMethodHash ? kDriverHash : kDriverNested);
    EXPECT_EQ(inner.join_key != 0, c.method != kJoinMethodNestedLoop);
  }
  // A plain index of t bound by each row of u is read as key ranges.
  WithStatistics();
  t_rows_ = 100000;
  u_rows_ = 10;
  ASSERT_EQ(BindAsSystem("SELECT * FROM u, t WHERE u.y = t.a"), kOk) << message_;
  EXPECT_EQ(Order(Block()), (std::vector<int>{1, 2}));
  EXPECT_EQ(StepOf(Block(), 2).join_method, kJoinMethodKeyRange);
}

TEST_F(JoinPlanner, OuterJoins) {
  struct Case {
    const char* sql;
    bool searched;
    const char* what;
  };
  const Case cases[] = {
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y = 1", true, "an equality on the inner table rejects NULL"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y = 1 AND t.b = 2", true, "at the AND level"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y = 1 OR t.b = 2", false, "under OR"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE IFNULL(u.y, 0) = 0", false, "a call turns NULL into 0"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE NOT (u.y IS NOT NULL)", false, "NOT over IS NOT NULL"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE t.b = 1", false, "only the outer table is compared"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE NOT (u.y = 1)", true, "NOT over a comparison"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y IS NOT NULL", true, "IS NOT NULL"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y IS NULL", false, "IS NULL accepts the NULL row"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y <=> NULL", false, "<=> may accept NULL"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE COALESCE(u.y, 1) = 1", false, "COALESCE"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y IN (1, 2)", true, "IN"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x WHERE u.y NOT IN (1, 2)", false, "NOT IN is left alone"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x LEFT JOIN k ON k.id = u.y WHERE k.price = 3", true,
       "a nested LEFT join rejected through the enclosing join's condition"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x LEFT JOIN k ON k.id = t.b WHERE k.price = 3", false,
       "one of two LEFT joins rejected"},
      {"SELECT * FROM t LEFT JOIN u ON t.a = u.x", false, "no WHERE"},
  };
  // u is small: searched freely it would be read first.
  u_rows_ = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << message_;
    const QueryBlock block = Block();
    const std::vector<PlanTableRecord> steps = Steps(block);
    ASSERT_GE(steps.size(), 2u);
    for (size_t k = 1; k < steps.size(); ++k) {
      SCOPED_TRACE(k);
      if (c.searched) {
        EXPECT_EQ(steps[k].join_type_in, kJoinInner);
        EXPECT_EQ(steps[k].join_condition, 0u);
      } else {
        // As written, each table joined LEFT (written from the outer side).
        EXPECT_EQ(steps[k].table_number, k + 1);
        EXPECT_EQ(steps[k - 1].join_type_out, kJoinLeft);
        EXPECT_EQ(steps[k].join_type_in, kJoinRight);
        EXPECT_NE(steps[k].join_condition, 0u);
      }
    }
  }
}

TEST_F(JoinPlanner, AKeptLeftJoinTakesItsKeyFromItsOwnCondition) {
  struct Case {
    const char* sql;
    uint8_t method;
    const char* what;
  };
  const Case cases[] = {
      {"SELECT * FROM t LEFT JOIN u ON t.b = u.x WHERE t.c = 1", kJoinMethodEqualityKey, "the unique key of u"},
      {"SELECT * FROM t LEFT JOIN u ON t.b = u.y WHERE u.x = t.c OR t.a = 2", kJoinMethodNestedLoop,
       "an equality of the WHERE is no key of the join"},
      {"SELECT * FROM t LEFT JOIN u ON t.b = u.y WHERE t.a = 2", kJoinMethodNestedLoop, "no index on u.y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << message_;
    const PlanTableRecord inner = Steps(Block()).at(1);
    EXPECT_EQ(inner.join_type_in, kJoinRight);
    EXPECT_EQ(inner.join_method, c.method);
    EXPECT_EQ(inner.join_key != 0, c.method != kJoinMethodNestedLoop);
  }
}

// A table no condition bounds is asked about for a read in the ORDER BY's
// order: in a query of any number of tables, never on an outer join's
// NULL-supplying side (read again for every outer row), never for a write.
TEST_F(JoinPlanner, TablesWithoutAConditionAreAskedForAnOrderedReadOnlyWhereItCanServe) {
  struct Case {
    const char* sql;
    std::vector<uint8_t> asked;
  };
  const Case cases[] = {
      {"SELECT * FROM t ORDER BY a LIMIT 5", {1}},
      {"SELECT * FROM t LEFT JOIN u ON t.b = u.x ORDER BY t.a LIMIT 5", {1}},
      {"SELECT * FROM t LEFT JOIN u ON t.b = u.x LEFT JOIN k ON k.id = u.y ORDER BY t.a LIMIT 5", {1}},
      {"SELECT * FROM u RIGHT JOIN t ON t.b = u.x ORDER BY t.a LIMIT 5", {2}},
      {"SELECT * FROM t, u ORDER BY t.a LIMIT 5", {1, 2}},
      {"DELETE FROM t ORDER BY a LIMIT 5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    stand_.ordered_asks.clear();
    ASSERT_EQ(BindAsSystem(c.sql), kOk) << message_;
    std::vector<uint8_t> asked = stand_.ordered_asks;
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(JoinPlanner, AWrittenFullJoinBecomesAJoinStep) {
  ASSERT_EQ(BindAsSystem("SELECT * FROM t FULL JOIN u ON t.a = u.x WHERE u.y = 1"), kOk) << message_;
  const JoinPlanHead head = PlanHead(Block());
  const auto join = Read<PlanJoinStep>(head.first_step);
  EXPECT_EQ(join.form, kPlanStepJoin);
  EXPECT_EQ(join.join_type, kJoinFull);
  EXPECT_EQ(join.outer_mask, 1u);
  EXPECT_EQ(join.inner_mask, 2u);
  EXPECT_NE(join.join_condition, 0u);
  EXPECT_EQ(Read<PlanTableRecord>(join.outer_first).table_number, 1);
  EXPECT_EQ(Read<PlanTableRecord>(join.inner_first).table_number, 2);
  EXPECT_EQ(PositionMap(Block()), (std::vector<uint8_t>{0, 1, 2}));
}

// The parser writes RIGHT joins as LEFT joins with the sides swapped; a
// document that holds one all the same is refused, never chained.
TEST_F(JoinPlanner, ARightJoinInAWrittenChainIsRefused) {
  ASSERT_EQ(Parse("SELECT * FROM t LEFT JOIN u ON t.a = u.x"), kOk);
  JoinNode root = Read<JoinNode>(Block().join_root);
  ASSERT_EQ(root.join_kind, kJoinLeft);
  root.join_kind = kJoinRight;
  Write(Block().join_root, root);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  EXPECT_EQ(manager.BuildExecutePlan(), kJoinTypeNotSupported);
}

TEST_F(JoinPlanner, StraightJoinKeepsTheWrittenOrder) {
  t_rows_ = 100000;
  u_rows_ = 5;
  ASSERT_EQ(BindAsSystem("SELECT * FROM t STRAIGHT_JOIN u ON t.a = u.x STRAIGHT_JOIN k ON k.id = u.y"), kOk)
      << message_;
  EXPECT_EQ(Order(Block()), (std::vector<int>{1, 2, 3}));
}

// The place a derived equality was linked: the AND node whose left link
// is the predicate it came from.
struct DerivedPlace {
  bool found = false;
  CondNodeRecord node{};
};

TEST_F(JoinPlanner, DerivedEqualities) {
  auto derived_beside = [&](uint32_t where, uint32_t first) {
    DerivedPlace place;
    std::vector<uint32_t> pending{where};
    while (!pending.empty()) {
      const CondNodeRecord c = Read<CondNodeRecord>(pending.back());
      pending.pop_back();
      if (c.left_kind == 0 && c.left == first && c.connective == '(' && (c.right_kind == 3 || c.right_kind == 0)) {
        const bool derived = c.right_kind == 3 || DerivedNumber(Predicate(c.right)) != 0;
        if (derived) place = {true, c};
      }
      if (c.left_kind == 1) pending.push_back(c.left);
      if (c.right_kind == 1) pending.push_back(c.right);
    }
    return place;
  };
  // Without keys no plan uses it: unlinked again.
  services_.plan_access = nullptr;
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE t1.a = t2.b AND t2.b = t3.c"), kOk) << message_;
  {
    const uint32_t where = Clauses(Block()).where;
    const std::vector<uint32_t> written = AndPredicates(where);
    ASSERT_EQ(written.size(), 2u);  // the derived one is cut out
    const DerivedPlace place = derived_beside(where, written[0]);
    ASSERT_TRUE(place.found);
    EXPECT_EQ(place.node.right_kind, kCondLinkUnlinked);
    EXPECT_EQ(place.node.right, 0u);
  }
  // With keys on t.a the derived t1.a = t3.c may link t1 and t3 as well;
  // either it is used as a key (kept, numbered 1) or cut out.
  services_.plan_access = &stand_;
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE t1.a = t2.b AND t2.b = t3.c"), kOk) << message_;
  {
    const uint32_t where = Clauses(Block()).where;
    const DerivedPlace place = derived_beside(where, AndPredicates(where).at(0));
    ASSERT_TRUE(place.found);
    if (place.node.right_kind == 0) {
      const ConditionPredicate p = Predicate(place.node.right);
      EXPECT_EQ(DerivedNumber(p), 1);
      EXPECT_EQ(p.code, 20);
      EXPECT_EQ(ColumnOf(p.left).table_number + ColumnOf(p.right).table_number, 1 + 3);
    }
  }
  // Two columns of one table: nothing derived, and the block plans.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE t1.a = t2.b AND t1.a = t2.c"), kOk) << message_;
  EXPECT_EQ(Steps(Block()).size(), 3u);
  EXPECT_FALSE(derived_beside(Clauses(Block()).where, AndPredicates(Clauses(Block()).where).at(0)).found);
  // Equalities under OR imply nothing for the block.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE (t1.a = t2.b OR t1.c = 1) AND (t2.b = t3.c OR t3.a = 2)"),
            kOk)
      << message_;
  {
    DocumentView view(&document_);
    PlanDocument doc(view, 1);
    std::vector<JoinEdge> edges;
    CollectJoinEdges(doc, Clauses(Block()).where, edges);
    EXPECT_TRUE(edges.empty());
  }
  // A pseudo-column gives no edge.
  ASSERT_EQ(BindAsSystem("SELECT * FROM t t1, t t2, t t3 WHERE t1.a = t2.ROWID AND t2.ROWID = t3.c"), kOk)
      << message_;
  {
    DocumentView view(&document_);
    PlanDocument doc(view, 1);
    std::vector<JoinEdge> edges;
    CollectJoinEdges(doc, Clauses(Block()).where, edges);
    EXPECT_TRUE(edges.empty());
  }
}

TEST_F(JoinPlanner, LeafEstimatesHaveTheirFloors) {
  // An empty table still counts two scanned rows; a key one row.
  t_rows_ = 0;
  services_.plan_access = nullptr;
  ASSERT_EQ(Parse("SELECT * FROM t WHERE b = 5"), kOk);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  auto replan = [&](IPlanAccess* access, double& rows) {
    QueryBlock block = Block();
    block.join_root = 0;
    block.reserved8 = 0;
    Write(Head().first_record, block);
    DocumentView view(&document_);
    PlanDocument doc(view, 1);
    PlannerServices services;
    services.slot_objects = context_.slot_objects;
    services.slot_count = context_.table_slot_count;
    services.access = access;
    CJoinPlanner planner(doc, services);
    ASSERT_EQ(planner.Init(Head().first_record), kOk);
    ASSERT_EQ(planner.Plan(), kOk);
    rows = planner.best()->rows;
  };
  double rows = 0;
  replan(nullptr, rows);
  EXPECT_EQ(rows, 2);
  ASSERT_EQ(Parse("SELECT * FROM u WHERE x = 5 AND y = 1 AND y = 2"), kOk);
  CExecutePlanManager again;
  Attach(again, Session(0, true));
  u_rows_ = 3;
  ASSERT_EQ(again.BuildExecutePlan(), kOk);
  replan(&stand_, rows);
  EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace trelun::testing
