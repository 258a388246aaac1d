#include "server/sql/exec/hierarchy_walk.h"

#include <new>
#include <unordered_set>

#include "core/common/result_codes.h"

namespace trelun {

namespace {

// One level of the walk: the row descended from and its children, the
// next of which is still to be descended into.
struct Level {
  DataID row = 0;
  std::vector<DataID> children;
  size_t next = 0;
};

class Walk {
 public:
  Walk(IHierarchyRows& rows, uint32_t max_depth) : rows_(rows), max_depth_(max_depth) {}

  [[nodiscard]] int32_t Roots(const std::vector<DataID>& roots) {
    for (DataID root : roots) {
      if (int32_t code = rows_.Emit(root, stop_); code != kOk || stop_) return code;
    }
    for (DataID root : roots) {
      if (int32_t code = From(root); code != kOk || stop_) return code;
    }
    return kOk;
  }

 private:
  // Hands on the children of `row` and makes them the next level.
  [[nodiscard]] int32_t Enter(DataID row) {
    if (levels_.size() >= max_depth_) return kHierarchyTooDeep;
    levels_.emplace_back();
    on_path_.insert(row);
    Level& level = levels_.back();
    level.row = row;
    if (int32_t code = rows_.ChildrenOf(row, level.children); code != kOk) return code;
    for (DataID child : level.children) {
      if (int32_t code = rows_.Emit(child, stop_); code != kOk || stop_) return code;
    }
    return kOk;
  }

  // A set beside the levels: a chain thousands of levels deep is checked
  // at every step, and a search along the levels made the walk quadratic.
  bool OnPath(DataID row) const { return on_path_.count(row) != 0; }

  void Leave() {
    on_path_.erase(levels_.back().row);
    levels_.pop_back();
  }

  [[nodiscard]] int32_t From(DataID root) {
    levels_.clear();
    on_path_.clear();
    if (int32_t code = Enter(root); code != kOk || stop_) return code;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next >= level.children.size()) {
        Leave();
        continue;
      }
      const DataID child = level.children[level.next++];
      if (OnPath(child)) continue;  // a cycle: handed on, not descended into
      bool connects = false;
      if (int32_t code = rows_.Connects(child, connects); code != kOk) return code;
      if (!connects) continue;
      if (int32_t code = Enter(child); code != kOk || stop_) return code;
    }
    return kOk;
  }

  IHierarchyRows& rows_;
  uint32_t max_depth_;
  std::vector<Level> levels_;
  std::unordered_set<DataID> on_path_;
  bool stop_ = false;
};

}  // namespace

int32_t WalkHierarchy(const std::vector<DataID>& roots, IHierarchyRows& rows, uint32_t max_depth) {
  try {
    Walk walk(rows, max_depth);
    return walk.Roots(roots);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // namespace trelun
