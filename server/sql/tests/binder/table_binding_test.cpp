// The table list and the binding of FROM items: slot counts, slots
// rebuilt from names whatever the document claims, tables named twice or in
// another database, views, derived tables, CTE references and the target
// of single-table statements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun::testing {
namespace {

using TableBinding = BinderFixture;

TEST_F(TableBinding, SlotCounts) {
  struct Case {
    const char* sql;
    uint32_t slots;
  } const cases[] = {
      {"SELECT * FROM t, u, t x", 4},  // tables 1 to 3
      {"SELECT 1", 2},                 // DUAL
      {"SELECT a FROM t UNION SELECT x FROM u", 3},
      {"INSERT INTO t VALUES (1, 2, 3)", 32},
      {"DELETE FROM t", 32},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Parse(c.sql), 0) << c.sql;
    CExecutePlanManager manager;
    Attach(manager, Session(0, true));
    ASSERT_EQ(manager.PrepareTableList(), kOk) << c.sql;
    EXPECT_EQ(Head().table_slot_count, c.slots) << c.sql;
    EXPECT_EQ(context_.table_slot_count, c.slots) << c.sql;
    EXPECT_EQ(Head().table_slot_state, kTableSlotsFinal);
  }
}

TEST_F(TableBinding, DerivedTableNumberDoesNotRaiseTheCount) {
  ASSERT_EQ(Parse("SELECT * FROM (SELECT a FROM t) d"), 0);
  const BoundTableRef derived = FromItem(Block(), 0);
  const uint8_t inner_number = FromItem(Read<QueryBlock>(derived.name), 0).table_number;
  // Give the derived table the highest number of all: it still does not count.
  BoundTableRef raised = derived;
  raised.table_number = 40;
  Write(Block().first_table_ref, raised);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.PrepareTableList(), kOk);
  EXPECT_EQ(Head().table_slot_count, inner_number + 1u);
  EXPECT_EQ(manager.highest_table_number(), inner_number);
}

TEST_F(TableBinding, DocumentSlotsAreNeverTrusted) {
  const std::string sql = "SELECT a, x FROM t, u";
  ASSERT_EQ(BindAsSystem(sql), kOk);
  const std::string expected = Dump();
  const std::vector<StatementTableSlot> slots = Slots();
  // The same statement whose head claims a final slot array of nonsense,
  // and whose FROM items carry ids of other objects.
  ASSERT_EQ(Parse(sql), 0);
  StatementHeadRecord head = Head();
  head.table_slot_state = kTableSlotsFinal;
  head.table_slot_count = 200;
  const uint32_t old_slots = head.table_slots;
  WriteHead(head);
  StatementTableSlot nonsense{};
  nonsense.object_id = 0x7FFFFFFF;
  nonsense.object_kind = 3;
  nonsense.table_number = 9;
  nonsense.reserved8 = 0x4141414141414141;
  Write(old_slots, nonsense);
  BoundTableRef first = FromItem(Block(), 0);
  first.object_id = kTableW;
  first.kind = kTableRefTable;
  Write(Block().first_table_ref, first);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  ASSERT_EQ(Slots().size(), slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(std::memcmp(&Slots()[i], &slots[i], sizeof slots[i]), 0) << i;
    const uint64_t pointer_bytes = Slots()[i].reserved8;  // packed: read by value
    EXPECT_EQ(pointer_bytes, 0u) << "no pointer in the document";
  }
  EXPECT_EQ(FromItem(Block(), 0).object_id, kTableT);
  EXPECT_EQ(context_.slot_objects[1], catalogue_.Find(kTableT));
  EXPECT_EQ(context_.slot_objects[2], catalogue_.Find(kTableU));
  // Bound, the document is the one bound from a clean parse.
  EXPECT_EQ(Dump(), expected);
}

TEST_F(TableBinding, TheSessionsDatabaseWinsOverTheDocuments) {
  ASSERT_EQ(Parse("SELECT a FROM t"), 0);
  StatementHeadRecord head = Head();
  head.database_number = kOther;  // a document naming another database
  WriteHead(head);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  EXPECT_EQ(Head().database_number, kShop);
  EXPECT_EQ(FromItem(Block(), 0).object_id, kTableT);
}

TEST_F(TableBinding, ExplainKeepsItsClassAndReadsNothing) {
  ASSERT_EQ(Parse("EXPLAIN SELECT a FROM t"), 0);
  ASSERT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kExplain));
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  EXPECT_EQ(Head().statement_class, static_cast<uint8_t>(StatementClass::kExplain));
  EXPECT_EQ(context_.read_tables, 0u);
  EXPECT_EQ(context_.slot_objects[1], catalogue_.Find(kTableT));
}

TEST_F(TableBinding, ABoundStatementIsNotBoundAgain) {
  ASSERT_EQ(BindAsSystem("SELECT a FROM t"), kOk);
  CExecutePlanManager again;
  Attach(again, Session(0, true));
  EXPECT_EQ(again.BuildExecutePlan(), kBadArgument);
}

TEST_F(TableBinding, UnknownTable) {
  TraceCapture trace;
  EXPECT_EQ(BindAsSystem("SELECT a FROM nowhere"), kTableNotFound);
  EXPECT_STREQ(message_, "nowhere");
  bool logged = false;
  for (const TraceCapture::Line& line : trace.Lines()) logged = logged || line.code == 100028001;
  EXPECT_TRUE(logged);
  // A table of another database is found only through its schema.
  EXPECT_EQ(BindAsSystem("SELECT p FROM w"), kTableNotFound);
  EXPECT_EQ(BindAsSystem("SELECT p FROM other.w"), kOk);
  EXPECT_EQ(FromItem(Block(), 0).object_id, kTableW);
  EXPECT_EQ(BindAsSystem("SELECT p FROM nodb.w"), kTableNotFound);
  EXPECT_STREQ(message_, "nodb.w");
}

TEST_F(TableBinding, OneTableTwiceHasTwoSlotsOnOneObject) {
  ASSERT_EQ(BindAsSystem("SELECT t.a FROM t, t AS t2"), kOk);
  const std::vector<StatementTableSlot> slots = Slots();
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[0].object_id, uint32_t{kTableT});
  EXPECT_EQ(slots[1].object_id, uint32_t{kTableT});
  EXPECT_EQ(slots[0].table_number, 1);
  EXPECT_EQ(slots[1].table_number, 2);
  EXPECT_EQ(context_.slot_objects[1], context_.slot_objects[2]);
  EXPECT_EQ(context_.main_object, catalogue_.Find(kTableT));
  // Both are read: the read-table list has an entry per slot.
  const ReadTableEntry newest = Read<ReadTableEntry>(context_.read_tables);
  EXPECT_EQ(newest.object_id, kTableT);
}

// Records the tables a SERIALIZABLE query locks, refusing the one asked.
class RecordingLocker final : public ReadTableLocker {
 public:
  int32_t LockForStatement(ObjectInfo& table, uint8_t mode) override {
    locks.emplace_back(table.m_nObjectID, mode);
    return table.m_nObjectID == refuse ? kLockWaitTimeout : kOk;
  }
  std::vector<std::pair<int32_t, uint8_t>> locks;
  int32_t refuse = 0;
};

TEST_F(TableBinding, SerializableReadsLockTheirTables) {
  RecordingLocker locker;
  services_.locker = &locker;
  BinderSession session = Session(0, true);
  EXPECT_EQ(Bind("SELECT a, x FROM t, u, DUAL", session), kOk);
  EXPECT_TRUE(locker.locks.empty()) << "only under SERIALIZABLE";
  session.serializable = true;
  EXPECT_EQ(Bind("SELECT a, x FROM t, u, DUAL", session), kOk);
  EXPECT_EQ(locker.locks, (std::vector<std::pair<int32_t, uint8_t>>{{kTableT, 1}, {kTableU, 1}}));
  locker.locks.clear();
  EXPECT_EQ(Bind("SELECT a FROM t FOR UPDATE", session), kOk);
  EXPECT_EQ(locker.locks, (std::vector<std::pair<int32_t, uint8_t>>{{kTableT, 2}}));
  locker.refuse = kTableU;
  EXPECT_EQ(Bind("SELECT x FROM u", session), kLockWaitTimeout);
}

TEST_F(TableBinding, ViewsDerivedTablesAndCteReferences) {
  // With the dictionary at hand the parse puts a view's query in its place:
  // a derived table named as the view, its names read in the view's database.
  DictionaryTableLookup lookup(catalogue_.dictionary);
  parser_.tableObjects = &lookup;
  // A view of plain columns of one table merges: its reader reads the table.
  ASSERT_EQ(BindAsSystem("SELECT v.a FROM v WHERE a > 1"), kOk);
  const BoundTableRef view = FromItem(Block(), 0);
  EXPECT_EQ(view.object_id, kTableT);
  EXPECT_EQ(view.derived, 0);
  ASSERT_EQ(BindAsSystem("SELECT a FROM (SELECT DISTINCT a FROM v) d"), kOk);
  const BoundTableRef whole = FromItem(Block(), 0);
  EXPECT_EQ(whole.object_id, kDerivedTableObjectId);
  EXPECT_EQ(whole.derived, 1);
  EXPECT_EQ(BindAsSystem("SELECT x.a, y.a FROM v x JOIN (SELECT a FROM v) y ON x.a = y.a"), kOk);
  // Views take no writes.
  EXPECT_EQ(BindAsSystem("DELETE FROM v"), kWriteIntoView);
  EXPECT_STREQ(message_, "v of the DELETE");
  parser_.tableObjects = nullptr;
  // A view found by a name the parse read as a table's was not read in its place.
  EXPECT_EQ(BindAsSystem("SELECT a FROM v"), kViewInvalid);
  EXPECT_STREQ(message_, "v");

  // A derived table read whole first is bound to the derived-table object.
  ASSERT_EQ(BindAsSystem("SELECT * FROM (SELECT a FROM t GROUP BY a) d"), kOk);
  const BoundTableRef derived = FromItem(Block(), 0);
  EXPECT_EQ(derived.object_id, kDerivedTableObjectId);
  EXPECT_EQ(derived.derived, 1);
  if (derived.table_number < Head().table_slot_count) {
    const StatementTableSlot slot = Slots()[derived.table_number - 1u];
    EXPECT_EQ(slot.object_id, static_cast<uint32_t>(kDerivedTableObjectId));
    EXPECT_EQ(slot.reserved16, Read<QueryBlock>(derived.name).first_select_item);
    EXPECT_EQ(context_.slot_objects[derived.table_number], catalogue_.Find(kDerivedTableObjectId));
  }

  // A reference to a WITH entry that the statement does not define.
  ASSERT_EQ(Parse("SELECT * FROM t"), 0);
  BoundTableRef ref = FromItem(Block(), 0);
  ref.kind = kTableRefWith;
  Write(Block().first_table_ref, ref);
  CExecutePlanManager cte;
  Attach(cte, Session(0, true));
  EXPECT_EQ(cte.BuildExecutePlan(), kCteFieldNull);
  // WITH entries are bound; their results are made when a step reads them.
  EXPECT_EQ(BindAsSystem("WITH c AS (SELECT a FROM t) SELECT * FROM c"), kOk);
  // Each reference has a table number of its own and finds its entry by name.
  EXPECT_EQ(BindAsSystem("WITH c AS (SELECT a FROM t) SELECT x.a, y.a FROM c x JOIN c y ON x.a = y.a"), kOk);
}

TEST_F(TableBinding, StatementTargets) {
  ASSERT_EQ(Parse("SELECT a FROM t"), 0);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.PrepareTableList(), kOk);
  ObjectInfo* object = nullptr;
  ASSERT_EQ(manager.BindStatementTable(Block().first_table_ref, &object), kOk);
  EXPECT_EQ(object, catalogue_.Find(kTableT));
  EXPECT_EQ(context_.main_object, object);
  // Neither name nor id; an id alone is not trusted either.
  BoundTableRef ref = FromItem(Block(), 0);
  ref.name = 0;
  ref.object_id = 0;
  Write(Block().first_table_ref, ref);
  EXPECT_EQ(manager.BindStatementTable(Block().first_table_ref, &object), kInvalidTableName);
  ref.object_id = kTableU;
  Write(Block().first_table_ref, ref);
  EXPECT_EQ(manager.BindStatementTable(Block().first_table_ref, &object), kInvalidTableName);
}

TEST_F(TableBinding, GraphRelationTakesTheCompanion) {
  ASSERT_EQ(Parse("SELECT * FROM g"), 0);
  BoundTableRef ref = FromItem(Block(), 0);
  ref.kind = kTableRefRelation;
  Write(Block().first_table_ref, ref);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  EXPECT_EQ(FromItem(Block(), 0).object_id, kGraphG + 1);
  EXPECT_EQ(context_.slot_objects[1], catalogue_.Find(kGraphG)->m_pCompanion);
}

TEST_F(TableBinding, ScopesResolveTableNumbers) {
  ASSERT_EQ(Parse("SELECT * FROM t, (SELECT x FROM u) d"), 0);
  CExecutePlanManager manager;
  Attach(manager, Session(0, true));
  ASSERT_EQ(manager.BuildExecutePlan(), kOk);
  // Outside every block, no scope holds a table.
  EXPECT_EQ(manager.ResolveTableNumber(1), 0u);
  EXPECT_EQ(manager.query_level(), 0u);
}

}  // namespace
}  // namespace trelun::testing
