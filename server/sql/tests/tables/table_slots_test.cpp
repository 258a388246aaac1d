// Table slots: sharing and aliases per query block, catalogue objects, the
// graph kinds, growth beyond the inline slots and the slot limit.
#include <gtest/gtest.h>

#include <string>

#include "server/sql/tests/tables/table_fixture.h"

namespace trelun {
namespace {

class TableSlots : public testing::TableFixture {};

TEST_F(TableSlots, OneSlotPerNameAndBlock) {
  uint8_t first = 0, second = 0, other = 0;
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "t", kTableRefTable, first), 0);
  // A null schema and an empty one mean the same, and names match without regard to case, so this
  // finds the first slot again.
  ASSERT_EQ(parser_.AddTableSlot("", "T", kTableRefTable, second), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(Slot(1).object, &tables_.t);
  EXPECT_EQ(Slot(1).kind, kTableRefTable);
  EXPECT_EQ(Slot(1).block, 1);
  // Depth 2 with block 2 stands for a sub-query, where the same table name gets a slot of its own.
  parser_.queryDepth = 2;
  parser_.queryBlockAtDepth[2] = 2;
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "t", kTableRefTable, other), 0);
  EXPECT_EQ(other, 2);
  EXPECT_EQ(Slot(2).level, 2);
  // A WITH query is one slot for the whole statement.
  uint8_t with1 = 0, with2 = 0;
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "w", kTableRefWith, with1), 0);
  parser_.queryDepth = 1;
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "w", kTableRefWith, with2), 0);
  EXPECT_EQ(with1, with2);
}

TEST_F(TableSlots, UnknownNamesAndGraphKinds) {
  uint8_t number = 0;
  // An unknown name is no error at this point: the slot is made with a null object and the name is
  // kept as the message argument.
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "missing", kTableRefTable, number), 0);
  EXPECT_EQ(Slot(number).object, nullptr);
  EXPECT_STREQ(parser_.messageArgument, "missing");
  ASSERT_EQ(parser_.AddTableSlot("s", "u", kTableRefTable, number), 0);
  EXPECT_EQ(Slot(number).object, &tables_.u);
  EXPECT_STREQ(Slot(number).schema, "s");
  // The lookup accepts no schema but s, so u stays unresolved here and must not share the slot of
  // s.u.
  ASSERT_EQ(parser_.AddTableSlot("elsewhere", "u", kTableRefTable, number), 0);
  EXPECT_EQ(Slot(number).object, nullptr);

  const int32_t before = parser_.tableCount;
  // t exists but is a plain table, so it is refused as a graph node.
  EXPECT_EQ(parser_.AddTableSlot(nullptr, "t", kTableRefNode, number), 4);
  EXPECT_EQ(parser_.tableCount, before);  // the failed slot is not counted
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "g", kTableRefNode, number), 0);
  EXPECT_EQ(Slot(number).object, &tables_.g);
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "g", kTableRefRelation, number), 0);
  EXPECT_EQ(Slot(number).object, &tables_.r);  // through the companion
  // Only g is given a companion, so u cannot stand for a relation.
  EXPECT_EQ(parser_.AddTableSlot(nullptr, "u", kTableRefRelation, number), 4);
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "$x", kTableRefDerived, number), 0);
  EXPECT_EQ(Slot(number).object, nullptr);
}

TEST_F(TableSlots, Aliases) {
  uint8_t a = 0, b = 0, plain = 0;
  ASSERT_EQ(parser_.AddAliasedTableSlot(nullptr, "t", kTableRefTable, "a", a), 0);
  // Taken after the first alias has been resolved, so the comparison below measures the second
  // call alone.
  const int lookups = tables_.lookups;
  ASSERT_EQ(parser_.AddAliasedTableSlot(nullptr, "t", kTableRefTable, "b", b), 0);
  EXPECT_EQ(tables_.lookups, lookups);  // the copy needs no lookup
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(Slot(2).object, Slot(1).object);
  // Without an alias, t settles on the block's first slot for that table, even though that slot
  // carries alias a.
  ASSERT_EQ(parser_.AddTableSlot(nullptr, "t", kTableRefTable, plain), 0);
  EXPECT_EQ(plain, 1);
  // Aliases collide without regard to case, even when the tables differ.
  EXPECT_EQ(parser_.AddAliasedTableSlot(nullptr, "u", kTableRefTable, "A", b), kDuplicateTableAlias);
  parser_.queryDepth = 2;
  parser_.queryBlockAtDepth[2] = 2;
  // An alias has to be unique only within its block, so a is free again in block 2.
  EXPECT_EQ(parser_.AddAliasedTableSlot(nullptr, "u", kTableRefTable, "a", b), 0);
}

TEST_F(TableSlots, FromListReferencesNeverShare) {
  struct Case {
    const char* names[3][2];  // {name, alias}
    int32_t code;
  };
  // A reference without an alias goes by its table name, so t next to t collides, and so does u
  // under alias T. An alias replaces the table name: with t as a and t as b, the name t is free
  // for u.
  const Case cases[] = {
      {{{"t", ""}, {"t", ""}, {nullptr, nullptr}}, kDuplicateTableAlias},
      {{{"t", "a"}, {"u", "a"}, {nullptr, nullptr}}, kDuplicateTableAlias},
      {{{"t", "a"}, {"t", ""}, {nullptr, nullptr}}, 0},
      {{{"t", "a"}, {"t", "b"}, {"u", "t"}}, 0},
      {{{"t", ""}, {"u", "T"}, {nullptr, nullptr}}, kDuplicateTableAlias},
  };
  for (const Case& c : cases) {
    // Empties the slot list, so each case numbers from 1 and meets no names from the case before.
    parser_.tableCount = 0;
    int32_t code = 0;
    for (const auto& ref : c.names) {
      // Stops at the null filler entry or at the first failure, which keeps the failing code for
      // the check after the loop.
      if (ref[0] == nullptr || code != 0) break;
      uint8_t number = 0;
      code = parser_.AddFromTableSlot(nullptr, ref[0], kTableRefTable, ref[1], number);
      if (code == 0) {
        // An accepted reference always takes a new last slot, so its number equals the count.
        EXPECT_EQ(number, parser_.tableCount);
      }
    }
    EXPECT_EQ(code, c.code) << c.names[0][0] << " " << c.names[1][0];
  }
  parser_.tableCount = 0;
  uint8_t a = 0, b = 0;
  ASSERT_EQ(parser_.AddFromTableSlot(nullptr, "t", kTableRefTable, "a", a), 0);
  ASSERT_EQ(parser_.AddFromTableSlot(nullptr, "t", kTableRefTable, "b", b), 0);
  // Two references to one table keep separate slots but point at the same catalogue object.
  EXPECT_NE(a, b);
  EXPECT_EQ(Slot(a).object, Slot(b).object);
  // The same alias in a sub-query's own FROM list.
  parser_.queryDepth = 2;
  parser_.queryBlockAtDepth[2] = 2;
  uint8_t inner = 0;
  EXPECT_EQ(parser_.AddFromTableSlot(nullptr, "u", kTableRefTable, "a", inner), 0);
}

TEST_F(TableSlots, GrowthAndLimit) {
  for (int i = 0; i < 9; ++i) {
    uint8_t number = 0;
    const std::string name = "t" + std::to_string(i);
    ASSERT_EQ(parser_.AddTableSlot(nullptr, name.c_str(), kTableRefTable, number), 0);
    EXPECT_EQ(number, i + 1);
  }
  EXPECT_EQ(parser_.tableSlots.Capacity(), 16);
  // Upper-case names look up the slots made before the growth, which shows that their contents and
  // numbers survived it.
  for (int i = 0; i < 9; ++i) {
    uint8_t number = 0;
    const std::string name = "T" + std::to_string(i);
    ASSERT_EQ(parser_.AddTableSlot(nullptr, name.c_str(), kTableRefTable, number), 0);
    EXPECT_EQ(number, i + 1) << "the first slots keep their numbers";
  }
  // Adds 246 names to the 9 present, which makes 255, the highest number a uint8_t can hold.
  for (int i = 9; i < 255; ++i) {
    uint8_t number = 0;
    const std::string name = "t" + std::to_string(i);
    ASSERT_EQ(parser_.AddTableSlot(nullptr, name.c_str(), kTableRefTable, number), 0);
  }
  uint8_t number = 0;
  EXPECT_EQ(parser_.AddTableSlot(nullptr, "one_more", kTableRefTable, number), kPlanTooManyTables);
  // A full list still finds an existing name: t3 was the fourth added, hence number 4. Checking
  // the limit before searching would break this.
  EXPECT_EQ(parser_.AddTableSlot(nullptr, "t3", kTableRefTable, number), 0);
  EXPECT_EQ(number, 4);
}

}  // namespace
}  // namespace trelun
