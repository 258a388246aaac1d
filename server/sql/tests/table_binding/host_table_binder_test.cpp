// A write statement's table node names its table through the table entry
// the binder bound: the node's table becomes the context's current one,
// and an entry that names nothing bound, lies outside the statement or
// names a table since dropped is refused.
#include "server/sql/exec/engine/host_table_binder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::TestStatement;

TEST(HostTableBinder, ANodeBindsTheTableItsEntryNames) {
  testing::DictionaryStand stand;
  ObjectInfo* table = stand.Register(120, ObjectKind::Table, "orders", 0);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(stand.Register(122, ObjectKind::Table, "emptied", 0), nullptr);
  HostTableBinder binder(stand.dictionary);
  // A replay leaves alone a table whose rows a later TRUNCATE emptied.
  const int32_t emptied_later[] = {122, 7};
  binder.PassOver(emptied_later);

  struct Case {
    const char* what;
    int32_t object_id;  // what the bound entry says
    bool entry_inside;  // the node's entry handle lies in the statement
    int32_t code;
  };
  const Case cases[] = {
      {"a bound table", 120, true, kOk},
      {"a table dropped since binding", 121, true, kTableNotFound},
      {"a table a later TRUNCATE emptied", 122, true, kTableNotFound},
      {"an entry the binder did not bind", 0, true, kBadArgument},
      {"an entry outside the statement", 120, false, kBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestStatement statement(2);
    uint8_t* entry = nullptr;
    uint32_t entry_offset = 0;
    ASSERT_EQ(AllocRecord(statement.arena(), sizeof(BoundTableRef), entry, entry_offset), kOk);
    BoundTableRef bound{};
    bound.object_id = c.object_id;
    std::memcpy(entry, &bound, sizeof bound);
    uint8_t* node = statement.AddTableNode();
    AsTableNode(node)->table_entry = c.entry_inside ? entry_offset : 0x00FFFFF0u;
    CExecuteContext context = statement.Context(nullptr);
    EXPECT_EQ(binder.BindTableRef(context, node), c.code);
    EXPECT_EQ(context.current_object, c.code == kOk ? table : nullptr);
    EXPECT_EQ(context.table_node, c.code == kOk ? node : nullptr);
  }
}

// The node of a statement naming table `object_id`, in `statement`.
uint8_t* NodeNaming(TestStatement& statement, int32_t object_id) {
  uint8_t* entry = nullptr;
  uint32_t entry_offset = 0;
  if (AllocRecord(statement.arena(), sizeof(BoundTableRef), entry, entry_offset) != kOk) return nullptr;
  BoundTableRef bound{};
  bound.object_id = object_id;
  std::memcpy(entry, &bound, sizeof bound);
  uint8_t* node = statement.AddTableNode();
  AsTableNode(node)->table_entry = entry_offset;
  return node;
}

// An ALTER TABLE killed during its copy leaves a work table whose keys'
// blocks may never have reached the disk; the start drops it after
// recovery, so a replay leaves it alone (replaying into it stopped the
// start with 301000020). The ALTER's own statements still write into it.
TEST(HostTableBinder, AReplayAtTheStartLeavesTheWorkTablesOfAnAlterAlone) {
  testing::DictionaryStand stand;
  ASSERT_NE(stand.Register(130, ObjectKind::Table, "orders", 0), nullptr);
  ASSERT_NE(stand.Register(131, ObjectKind::Table, "#alter-new-130", 0), nullptr);
  ASSERT_NE(stand.Register(132, ObjectKind::Table, "#alter-old-133", 0), nullptr);
  HostTableBinder live(stand.dictionary);
  HostTableBinder replay(stand.dictionary);
  replay.PassOverAlterWorkTables();

  struct Case {
    const char* what;
    HostTableBinder* binder;
    int32_t object_id;
    int32_t code;
  };
  const Case cases[] = {
      {"a user table in a replay", &replay, 130, kOk},
      {"the new table of an ALTER in a replay", &replay, 131, kTableNotFound},
      {"the old table of an ALTER in a replay", &replay, 132, kTableNotFound},
      {"the new table of an ALTER in its copy", &live, 131, kOk},
      {"the old table of an ALTER after its swap", &live, 132, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestStatement statement(2);
    uint8_t* node = NodeNaming(statement, c.object_id);
    ASSERT_NE(node, nullptr);
    CExecuteContext context = statement.Context(nullptr);
    EXPECT_EQ(c.binder->BindTableRef(context, node), c.code);
    EXPECT_EQ(context.current_object != nullptr, c.code == kOk);
  }
}

TEST(HostTableBinder, WhatIsNotBuiltYetSaysSo) {
  testing::DictionaryStand stand;
  HostTableBinder binder(stand.dictionary);
  CExecuteContext context;
  IndexInfo* index = NewIndexInfo();
  bool changed[256] = {};
  uint8_t node[104] = {};
  EXPECT_EQ(binder.DataFile(context), nullptr);
  EXPECT_EQ(binder.ClearIndex(context, *index), kUnderDevelopment);
  EXPECT_EQ(binder.BuildIndex(context, *index, true), kUnderDevelopment);
  // The changed columns come from the statement's SET list: without a
  // statement there is none to read.
  EXPECT_EQ(binder.ChangedColumns(context, node, changed), kNullArgument);
  // An index without an open file has nothing to mark.
  binder.SetIndexModified(context, *index);
  DestroyIndexInfo(index);
}

}  // namespace
}  // namespace trelun
