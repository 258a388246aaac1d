#pragma once
// The rows of a hierarchical query (START WITH ... CONNECT BY): every root
// row first; then, from each root in turn, the rows one level below it (its
// children, found by an equality on the child column's index) followed by
// the subtrees of those children one after the other.
//
// The walk keeps its own stack rather than recursing per level, so a deep
// hierarchy costs heap, not thread stack; past `max_depth` levels it fails
// with kHierarchyTooDeep. A row already on the path from the root to the
// current row is handed on as a child but never descended into again, so a
// cycle in the data ends instead of repeating forever.
#include <cstdint>
#include <vector>

#include "formats/system_file.h"

namespace trelun {

class IHierarchyRows {
 public:
  virtual ~IHierarchyRows() = default;
  // The rows one level below `row`, in index order (`children` emptied
  // first); none when the row is no longer visible.
  [[nodiscard]] virtual int32_t ChildrenOf(DataID row, std::vector<DataID>& children) = 0;
  // Whether the walk goes on below `row` (its CONNECT BY condition).
  [[nodiscard]] virtual int32_t Connects(DataID row, bool& connects) = 0;
  // Hands a row on; `stop` ends the walk (a LIMIT reached).
  [[nodiscard]] virtual int32_t Emit(DataID row, bool& stop) = 0;
};

// kOk; kHierarchyTooDeep; the rows' codes.
[[nodiscard]] int32_t WalkHierarchy(const std::vector<DataID>& roots, IHierarchyRows& rows, uint32_t max_depth);

}  // namespace trelun
