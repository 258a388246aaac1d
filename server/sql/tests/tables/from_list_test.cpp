// FROM lists: references, aliases, hints, derived tables, the join tree and
// where each join's condition goes.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/sql/front/from_list.h"
#include "core/session/from_records.h"
#include "server/sql/front/slot_seams.h"
#include "server/sql/tests/tables/table_fixture.h"

namespace trelun {
namespace {

class FromList : public testing::TableFixture {
 protected:
  int32_t From(const std::string& text) {
    Words(text, &list_);
    parser_.tableCount = 0;
    parser_.errorWord = -1;
    TokenRange range{};
    range.end = list_.count;
    return ParseFromList(parser_, list_, range, 0, result_);
  }
  TableRef Ref(uint32_t handle) { return LoadRecord<TableRef>(At(handle)); }
  TableRef RefAt(int index) {
    uint32_t h = result_.first_ref;
    for (int k = 0; k < index; ++k) h = Ref(h).next;
    return Ref(h);
  }
  std::string Text(uint32_t handle) { return reinterpret_cast<const char*>(At(handle)); }
  JoinNode Join(uint32_t handle) { return LoadRecord<JoinNode>(At(handle)); }
  std::string Tree(uint32_t handle) {
    if (handle == 0) return "-";
    const JoinNode n = Join(handle);
    if (n.kind == kJoinNodeLeaf) return Slot(LeafTable(n)).alias[0] ? Slot(LeafTable(n)).alias : Slot(LeafTable(n)).name;
    const std::string kind = n.join_kind == kJoinInner ? "J" : n.join_kind == kJoinLeft ? "L" : "K" + std::to_string(n.join_kind);
    return kind + (n.condition ? "*" : "") + "(" + Tree(n.left) + "," + Tree(n.right) + ")";
  }
  // The predicates of an AND chain of conditions, as the condition fixture shows them.
  std::string Conditions(uint32_t handle) {
    if (handle == 0) return "-";
    return ShowCond(1, handle);
  }

  FromListResult result_;
};

TEST_F(FromList, JoinTrees) {
  struct Case {
    const char* text;
    const char* tree;
    const char* inner;
    const char* outer;
  };
  const Case cases[] = {
      {"t", "-", "-", "-"},
      {"t JOIN u ON t.a = u.b", "-", "20:a,b", "-"},
      {"t LEFT JOIN u ON t.a = u.b", "L*(t,u)", "-", "20:a,b"},
      {"t RIGHT JOIN u ON x", "L*(u,t)", "-", "0:x"},
      {"t STRAIGHT_JOIN u", "K5(t,u)", "-", "-"},
      {"(t JOIN u) LEFT JOIN g ON x", "L*(J(t,u),g)", "-", "0:x"},
      {"t LEFT JOIN u ON x, g LEFT JOIN orders ON y", "J(L*(t,u),L*(g,orders))", "-", "AND(0:x,0:y)"},
      {"t LEFT JOIN (u JOIN g) ON x", "L*(t,J(u,g))", "-", "0:x"},
      {"t CROSS JOIN u CROSS JOIN g", "-", "-", "-"},
      {"t JOIN u ON x JOIN g ON y", "-", "AND(0:x,0:y)", "-"},
      {"t LEFT JOIN u ON 1 = 1", "L(t,u)", "-", "-"},
      {"t a LEFT JOIN t b ON x", "L*(a,b)", "-", "0:x"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(From(c.text), 0) << c.text << " at " << parser_.errorWord;
    EXPECT_EQ(Tree(result_.join_root), c.tree) << c.text;
    EXPECT_EQ(Conditions(result_.inner_conds), c.inner) << c.text;
    EXPECT_EQ(result_.outer_conds == 0 ? "-" : ShowCond(1, result_.outer_conds), std::string(c.outer)) << c.text;
  }
  ASSERT_EQ(From("t STRAIGHT_JOIN u"), 0);
  EXPECT_EQ(Join(result_.join_root).straight, 1);
  ASSERT_EQ(From("t STRAIGHT_JOIN u LEFT JOIN g ON x"), 0);
  EXPECT_EQ(Join(result_.join_root).straight, 0);
}

TEST_F(FromList, Failures) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t position;  // -1: not checked
  };
  const Case cases[] = {
      {"t, t", 538, -1},
      {"t LEFT JOIN t ON x", 538, -1},
      {"t a, u a", 538, -1},
      {"t ON x", 553, 1},  // an ON before any join word names the word, never a null pointer
      {"t LEFT JOIN", 505, 3},
      {"t LEFT OUTER JOIN", 505, -1},
      {"t AS", 553, 2},
      {"t FORCE INDEX (i) x", 569, 6},
      {"t USE INDEX (i) AS x", 569, 6},
      {"t NATURAL JOIN u ON x", 553, -1},
      {"t NATURAL JOIN missing", 99, -1},  // pending: until the natural join is built
      // A cross or straight join has no columns to join on.
      {"t NATURAL CROSS JOIN u", 553, 2},
      {"t NATURAL STRAIGHT_JOIN u", 553, 2},
      {"t NATURAL FULL JOIN u", 553, 2},
      {"(t JOIN u", 505, -1},
      {"t JOIN u USING (a b)", 553, -1},
      {"t, (SELECT 1 FOR UPDATE) d", 567, -1},
      {"t JOIN u ON a = = b", 558, -1},
      // A comma must be followed by a table.
      {"t,", 553, 2},
      {"t JOIN u ON t.a = u.a,", 553, 12},
      {"t, , u", 553, 2},
      {"(t,) JOIN u ON x", 553, 3},
      // A join word names a table after it; an outer join takes its ON or
      // USING before the next join, comma or the list's end.
      {"t JOIN", 505, 2},
      {"t CROSS JOIN", 505, 3},
      {"t LEFT JOIN u", 505, 4},
      {"t LEFT JOIN u, v", 505, 4},
      {"t RIGHT JOIN u JOIN v ON x", 505, 8},
      {"t LEFT JOIN (u JOIN v ON x)", 505, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(From(c.text), c.code) << c.text;
    if (c.position >= 0) {
      EXPECT_EQ(parser_.errorWord, c.position) << c.text;
    }
  }
}

// Join groups nest up to 64 deep; a deeper text is refused at its 65th
// "(", however long it is (a text of thousands of "(" took time that grew
// with its square).
TEST_F(FromList, JoinGroupsNestUpToSixtyFourDeep) {
  auto nested = [](int depth) {
    return "t LEFT JOIN " + std::string(depth, '(') + "u JOIN g" + std::string(depth, ')') + " ON x";
  };
  ASSERT_EQ(From(nested(64)), 0) << parser_.errorWord;
  EXPECT_EQ(Tree(result_.join_root), "L*(t,J(u,g))");
  for (int depth : {65, 40000}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(From(nested(depth)), 505);
    EXPECT_EQ(parser_.errorWord, 3 + 64);  // t LEFT JOIN, then 64 "("
  }
}

// Every form of hint MySQL 5.7 reads, as entries "kind:scopes:name" in
// the order written (kind 1 FORCE, 2 IGNORE, 3 USE; scopes 1 rows, 2
// ORDER BY, 4 GROUP BY), and the forms it refuses.
TEST_F(FromList, IndexHintsOfEveryForm) {
  struct Case {
    const char* text;
    const char* entries;  // null: refused with `code` at `position`
    int32_t code = 0;
    int32_t position = -1;
  };
  const Case cases[] = {
      {"t USE INDEX (i1, i2)", "3:7:i1 3:7:i2"},
      {"t USE KEY (i1)", "3:7:i1"},
      {"t USE INDEX ()", "3:7:"},
      {"t IGNORE INDEX FOR JOIN (i1) IGNORE KEY FOR ORDER BY (i2) IGNORE INDEX FOR GROUP BY (i3)",
       "2:1:i1 2:2:i2 2:4:i3"},
      {"t FORCE INDEX FOR ORDER BY (`i1`, PRIMARY) IGNORE INDEX (i2)", "1:2:i1 1:2:PRIMARY 2:7:i2"},
      {"t AS a USE INDEX FOR GROUP BY () USE INDEX (i1)", "3:4: 3:7:i1"},
      {"t USE INDEX (i1) JOIN u ON t.a = u.b", "3:7:i1"},
      {"t IGNORE INDEX (i1), u", "2:7:i1"},
      // Only USE may name nothing; FOR takes JOIN, ORDER BY or GROUP BY.
      {"t IGNORE INDEX ()", nullptr, 569, 4},
      {"t FORCE KEY ()", nullptr, 569, 4},
      {"t USE INDEX FOR UPDATE (i1)", nullptr, 569, 3},
      {"t USE INDEX FOR ORDER (i1)", nullptr, 569, 3},
      {"t USE INDEX (i1,)", nullptr, 569, 6},
      {"t USE INDEX (i1 i2)", nullptr, 569, 5},
      {"t USE INDEX (i1", nullptr, 569, 5},
      // Hints follow one another without commas.
      {"t USE INDEX (i1), IGNORE INDEX (i2)", nullptr, 99, -1},
      // USE and FORCE on one table contradict each other (1221 for clients).
      {"t USE INDEX (i1) FORCE INDEX (i2)", nullptr, kIndexHintUseWithForce, 6},
      {"t FORCE INDEX FOR JOIN (i1) USE INDEX FOR ORDER BY ()", nullptr, kIndexHintUseWithForce, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t code = From(c.text);
    if (c.entries == nullptr) {
      if (c.code != 99) {
        EXPECT_EQ(code, c.code);
      } else {
        EXPECT_NE(code, 0);
      }
      if (c.position >= 0) {
        EXPECT_EQ(parser_.errorWord, c.position);
      }
      continue;
    }
    ASSERT_EQ(code, 0) << "at " << parser_.errorWord;
    const TableRef ref = RefAt(0);
    ASSERT_NE(ref.hints, 0u);
    std::string written;
    for (uint32_t e = LoadRecord<IndexHintList>(At(ref.hints)).first; e != 0;) {
      const IndexHintEntry entry = LoadRecord<IndexHintEntry>(At(e));
      written = std::to_string(entry.kind) + ":" + std::to_string(entry.scopes) + ":" + entry.name +
                (written.empty() ? "" : " ") + written;
      e = entry.previous;
    }
    EXPECT_EQ(written, c.entries);
  }
}

TEST_F(FromList, ReferencesAndHints) {
  ASSERT_EQ(From("s.t AS a, u FORCE INDEX (i1, i2) IGNORE KEY (i3), `t` x, NODE g"), 0);
  EXPECT_EQ(result_.count, 4);
  const TableRef first = RefAt(0);
  EXPECT_EQ(first.kind, kTableRefTable);
  EXPECT_EQ(first.table_number, 1);
  EXPECT_EQ(Text(first.name), "t");
  EXPECT_EQ(Text(first.schema), "s");
  EXPECT_EQ(Text(first.alias), "a");
  EXPECT_EQ(first.name_size, 2);
  EXPECT_EQ(Slot(1).object, &tables_.t);
  const TableRef second = RefAt(1);
  ASSERT_NE(second.hints, 0u);
  const IndexHintList hints = LoadRecord<IndexHintList>(At(second.hints));
  std::string written;
  for (uint32_t e = hints.first; e != 0;) {
    const IndexHintEntry entry = LoadRecord<IndexHintEntry>(At(e));
    written += std::string(entry.name) + (entry.kind == kHintForce ? "F " : "I ");
    e = entry.previous;
  }
  EXPECT_EQ(written, "i3I i2F i1F ");
  EXPECT_EQ(RefAt(2).name_size, 4);  // the quotes count
  EXPECT_EQ(RefAt(3).kind, kTableRefNode);

  const std::string longAlias(100, 'q');
  ASSERT_EQ(From("t " + longAlias), 0);
  EXPECT_EQ(Text(RefAt(0).alias), std::string(63, 'q'));
  EXPECT_EQ(RefAt(0).alias_size, 101);

  ASSERT_EQ(From("node, t"), 0);
  EXPECT_EQ(std::string(Slot(1).name), "node");
}

TEST_F(FromList, DerivedTables) {
  ASSERT_EQ(From("(SELECT 1 FROM u) d, t"), 0);
  const TableRef derived = RefAt(0);
  EXPECT_EQ(derived.kind, kTableRefDerived);
  EXPECT_EQ(derived.name_size, 0);
  EXPECT_NE(derived.name, 0u);
  EXPECT_EQ(Slot(1).name[0], '$');
  EXPECT_EQ(Slot(1).name[1], 1);
  EXPECT_EQ(Slot(1).name[2], 0);
  EXPECT_STREQ(Slot(1).alias, "d");
  EXPECT_EQ(Slot(1).object, nullptr);
  EXPECT_EQ(seams_.last_quantifier, kSubqueryPlain);
}

TEST_F(FromList, UsingAndNatural) {
  ASSERT_EQ(From("t JOIN u USING (id)"), 0);
  EXPECT_EQ(Conditions(result_.inner_conds), "20:id,id");
  uint32_t node = result_.inner_conds;
  while (CondNode(node).left_kind == 1) node = CondNode(node).left;
  const ConditionPredicate p = Predicate(CondNode(node).left);
  EXPECT_EQ(Operand(Node(p.left).left).table_number, 1);
  EXPECT_EQ(Operand(Node(p.right).left).table_number, 2);
  ASSERT_EQ(From("t LEFT JOIN u USING (id, k)"), 0);
  EXPECT_EQ(Conditions(result_.inner_conds), "-");
  EXPECT_EQ(ShowCond(1, result_.outer_conds), "AND(20:id,id,20:k,k)");
  EXPECT_EQ(Tree(result_.join_root), "L*(t,u)");

  ASSERT_EQ(From("orders NATURAL JOIN items, t"), 0);
  EXPECT_EQ(Conditions(result_.inner_conds), "AND(20:ID,ID,20:name,name)");
  EXPECT_EQ(result_.count, 3);
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

// Qualified columns of ON conditions resolve against the list's own slots.
TEST_F(FromList, ConditionsSeeTheSlots) {
  SlotSeams slots(parser_, &seams_);
  parser_.expressionSeams = &slots;
  ASSERT_EQ(From("s.t a JOIN u ON a.x = u.y AND u.z = 1"), 0);
  uint32_t node = result_.inner_conds;
  while (CondNode(node).left_kind == 1) node = CondNode(node).left;
  const ConditionPredicate p = Predicate(CondNode(node).left);
  EXPECT_EQ(Operand(Node(p.left).left).table_number, 1);
  EXPECT_EQ(Operand(Node(p.right).left).table_number, 2);
  EXPECT_TRUE(slots.IsFromSchema("S"));
  EXPECT_FALSE(slots.IsFromSchema("t"));
  EXPECT_EQ(slots.FindTableSlot("", "t", 0), 0);  // hidden by its alias
  EXPECT_EQ(slots.FindTableSlot("s", "a", 0), 1);
  EXPECT_EQ(slots.FindTableSlot("", "u", kTableSlotNodeMode), 0);
  uint32_t path = 0;
  Words(".\"k\"", &list_);
  ASSERT_EQ(slots.ParseJsonPath(parser_, list_, 0, list_.count, path), 0);
  EXPECT_EQ(At(path)[0], 1);
  parser_.expressionSeams = &seams_;
}

}  // namespace
}  // namespace trelun
