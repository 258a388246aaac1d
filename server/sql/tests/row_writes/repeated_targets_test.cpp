// Which tables of a joined UPDATE keep the records an earlier node made:
// only a table with a later node still to come, however many tables the
// statement names once.
#include "server/sql/tablekinds/repeated_targets.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

TEST(RepeatedTargets, OnlyATableWithALaterNodeKeepsItsRows) {
  struct Case {
    const char* name;
    std::vector<int> nodes;  // the statement's nodes, by table
  };
  const Case cases[] = {
      {"one table", {0}},
      {"a table joined with itself", {0, 0}},
      {"three aliases of one table", {0, 0, 0}},
      {"a repeated table among others", {1, 0, 2, 0, 3}},
      {"more tables named once than the list holds, one repeated last", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ObjectInfo> tables(12);
    RepeatedTargets repeated;
    for (int table : c.nodes) repeated.Note(&tables[table]);
    // The collection enters the nodes in order: a table keeps its rows
    // while a node of it is still to come.
    for (size_t n = 0; n < c.nodes.size(); ++n) {
      const ObjectInfo* table = &tables[c.nodes[n]];
      repeated.Enter(table);
      bool later = false;
      for (size_t m = n + 1; m < c.nodes.size(); ++m) later = later || c.nodes[m] == c.nodes[n];
      EXPECT_EQ(repeated.KeepsRowsOf(table), later) << "node " << n;
    }
  }
}

}  // namespace
}  // namespace trelun
