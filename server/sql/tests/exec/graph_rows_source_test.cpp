// The rows a graph traversal collected, read from hand-made result pages:
// each group's chain in reverse order, dropped records and handles beyond
// the pages passed over, a data id once per pass, a looping chain refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/graph_rows_source.h"

namespace trelun {
namespace {

// A traversal's result laid out as the traversal leaves it.
class HandMadeTraversal final : public GraphTraversalResult {
 public:
  explicit HandMadeTraversal(uint32_t pages, size_t page_bytes = 240)
      : pages_(pages, std::vector<uint8_t>(page_bytes, 0)) {}

  // Writes a record at `handle`; `next` 0 ends its chain.
  void Put(uint32_t handle, uint64_t node, uint64_t relation, uint32_t next, bool valid = true) {
    const GraphNodeRecord record{node, relation, next, valid ? 1u : 0u};
    std::memcpy(pages_[GraphRecordPage(handle)].data() + GraphRecordOffset(handle), &record, sizeof record);
  }
  void AddGroup(uint32_t head) { heads_.push_back(head); }

  uint32_t GroupCount() const override { return static_cast<uint32_t>(heads_.size()); }
  uint32_t GroupHead(uint32_t group) const override { return heads_[group]; }
  uint32_t PageCount() const override { return static_cast<uint32_t>(pages_.size()); }
  std::span<const uint8_t> Page(uint32_t page) const override { return pages_[page]; }

 private:
  std::vector<std::vector<uint8_t>> pages_;
  std::vector<uint32_t> heads_;
};

constexpr uint32_t Handle(uint32_t page, uint32_t offset) { return page << 16 | offset; }

std::vector<uint64_t> Pass(GraphRowsSource& source) {
  std::vector<uint64_t> ids;
  EXPECT_EQ(source.Open(), kOk);
  for (int guard = 0; guard < 100; ++guard) {
    SourceRow row;
    EXPECT_EQ(source.Next(row), kOk);
    if (source.IsEnd()) {
      EXPECT_EQ(row.id, 0u);
      break;
    }
    EXPECT_EQ(row.form, SourceRowForm::kDataId);
    ids.push_back(row.id);
  }
  return ids;
}

// Two groups over records in two pages (offsets odd on purpose: records
// lie at any alignment). Group 1: relations 11 → 12 → 13 (13 dropped);
// group 2: 12 again, then a handle whose page is not there.
HandMadeTraversal TwoGroups() {
  HandMadeTraversal graph(2);
  graph.Put(Handle(0, 1), 101, 11, Handle(1, 25));
  graph.Put(Handle(1, 25), 102, 12, Handle(0, 49));
  graph.Put(Handle(0, 49), 103, 13, 0, /*valid=*/false);
  graph.Put(Handle(1, 97), 102, 12, Handle(5, 0));
  graph.AddGroup(Handle(0, 1));
  graph.AddGroup(Handle(1, 97));
  return graph;
}

TEST(GraphRowsSource, GivesEachGroupsChainBackwardsAndEachDataIdOnce) {
  const HandMadeTraversal graph = TwoGroups();
  struct Case {
    GraphSide side;
    std::vector<uint64_t> ids;
  };
  for (const Case& c : {Case{GraphSide::kRelation, {12, 11}}, Case{GraphSide::kNode, {102, 101}}}) {
    SCOPED_TRACE(static_cast<int>(c.side));
    GraphRowsSource source(graph, c.side);
    EXPECT_EQ(Pass(source), c.ids);
    // Opened again, as the inner table of a nested loop is for each outer
    // row: the same rows once more.
    EXPECT_EQ(Pass(source), c.ids);
  }
}

TEST(GraphRowsSource, AnEmptyResultEndsAtTheFirstNext) {
  HandMadeTraversal none(1);
  GraphRowsSource source(none, GraphSide::kNode);
  EXPECT_TRUE(Pass(source).empty());
  // A group whose head lies beyond the pages, or whose record would run
  // past its page's end, gives nothing either.
  HandMadeTraversal outside(1, 30);
  outside.AddGroup(Handle(3, 0));
  outside.AddGroup(Handle(0, 10));
  GraphRowsSource beyond(outside, GraphSide::kNode);
  EXPECT_TRUE(Pass(beyond).empty());
}

TEST(GraphRowsSource, AChainThatLoopsIsRefused) {
  HandMadeTraversal graph(1, 49);
  graph.Put(Handle(0, 1), 1, 1, Handle(0, 25));
  graph.Put(Handle(0, 25), 2, 2, Handle(0, 1));
  graph.AddGroup(Handle(0, 1));
  GraphRowsSource source(graph, GraphSide::kNode);
  ASSERT_EQ(source.Open(), kOk);
  SourceRow row;
  EXPECT_EQ(source.Next(row), kInvalidData);
}

}  // namespace
}  // namespace trelun
