// Hierarchical queries: roots first, then each root's children followed by
// their subtrees; cycles in the data end, depth is bounded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/exec/hierarchy_walk.h"

namespace trelun {
namespace {

// Rows by data id with their parent's data id; CONNECT BY refuses the
// rows of `cut`; the walk stops after `limit` rows.
class ParentTable final : public IHierarchyRows {
 public:
  explicit ParentTable(std::map<DataID, DataID> parents) : parents_(std::move(parents)) {}
  int32_t ChildrenOf(DataID row, std::vector<DataID>& children) override {
    children.clear();
    for (const auto& [id, parent] : parents_) {
      if (parent == row) children.push_back(id);
    }
    return kOk;
  }
  int32_t Connects(DataID row, bool& connects) override {
    connects = cut.count(row) == 0;
    return kOk;
  }
  int32_t Emit(DataID row, bool& stop) override {
    out += (out.empty() ? "" : ",") + std::to_string(row);
    stop = ++emitted >= limit;
    return kOk;
  }
  std::map<DataID, bool> cut;
  uint32_t limit = ~0u;
  uint32_t emitted = 0;
  std::string out;

 private:
  std::map<DataID, DataID> parents_;
};

TEST(HierarchyWalk, RowsInTheirOrder) {
  // 1 and 2 are roots; 3, 4 under 1; 5 under 3; 6 under 2; 7 under 5.
  const std::map<DataID, DataID> tree = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 3}, {6, 2}, {7, 5}};
  struct Case {
    const char* name;
    std::map<DataID, DataID> parents;
    std::vector<DataID> roots;
    std::map<DataID, bool> cut;
    uint32_t limit;
    uint32_t depth;
    int32_t code;
    const char* expected;
  };
  const Case cases[] = {
      {"roots, then children before their subtrees", tree, {1, 2}, {}, ~0u, 64, kOk, "1,2,3,4,5,7,6"},
      {"CONNECT BY refuses a row: handed on, not descended", tree, {1, 2}, {{3, true}}, ~0u, 64, kOk,
       "1,2,3,4,6"},
      {"a LIMIT stops the walk", tree, {1, 2}, {}, 4, 64, kOk, "1,2,3,4"},
      {"a row that is its own parent", {{1, 1}, {2, 1}}, {1}, {}, ~0u, 64, kOk, "1,1,2"},
      {"a cycle of three ends", {{1, 3}, {2, 1}, {3, 2}}, {1}, {}, ~0u, 64, kOk, "1,2,3,1"},
      {"deeper than the limit", tree, {1}, {}, ~0u, 2, kHierarchyTooDeep, "1,3,4,5"},
      {"no roots", tree, {}, {}, ~0u, 64, kOk, ""},
  };
  for (const Case& c : cases) {
    ParentTable rows(c.parents);
    rows.cut = c.cut;
    rows.limit = c.limit;
    EXPECT_EQ(WalkHierarchy(c.roots, rows, c.depth), c.code) << c.name;
    EXPECT_EQ(rows.out, c.expected) << c.name;
  }
}

TEST(HierarchyWalk, AChainDeeperThanAThreadStackWouldHold) {
  constexpr DataID kRows = 200000;
  // Row n's only child is row n + 1.
  class Chain final : public IHierarchyRows {
   public:
    int32_t ChildrenOf(DataID row, std::vector<DataID>& children) override {
      children.clear();
      if (row < kRows) children.push_back(row + 1);
      return kOk;
    }
    int32_t Connects(DataID, bool& connects) override {
      connects = true;
      return kOk;
    }
    int32_t Emit(DataID, bool& stop) override {
      ++count;
      stop = false;
      return kOk;
    }
    uint64_t count = 0;
  } rows;
  EXPECT_EQ(WalkHierarchy({1}, rows, kRows + 1), kOk);
  EXPECT_EQ(rows.count, kRows);
}

}  // namespace
}  // namespace trelun
