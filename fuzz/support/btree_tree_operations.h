#pragma once
// The operations the B-tree fuzz targets run over a tree whose nodes came
// from the input: a lookup, an edge path, a walk along the leaves, range
// scans both ways, estimates, a boundary search, the check of the whole
// tree, an insert, a removal and the drop of the tree. `pins_released`
// tells whether the node file holds no pin; it is checked after the reads
// and at the end.
//
// Invariants:
//  - every operation ends with an answer code and no pin left held;
//  - a walk along the right links ends (high keys rise along a level);
//  - a tree the check passes holds each node once;
//  - no read or write leaves the blocks (the sanitizers watch).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "server/storage/btree/testing/tree_harness.h"
#include "support/fuzz_check.h"

namespace trelun {

template <typename PinsReleased>
void RunTreeOperations(testing::TreeHarness& h, PinsReleased pins_released) {
  bool found = false;
  (void)h.Find(5, 5, &found);
  {
    CMemoryTableBTree tree = h.Tree();
    TreePath path;
    if (tree.RightmostPath(path) == kOk && !path.root_uninitialised) {
      // Walk the leaf level the way a scan does: each move checked.
      path.Clear();
      (void)tree.LeftmostPath(path);
      int steps = 0;
      while (path.Node(kLeafLevel) != nullptr && !path.root_uninitialised) {
        ++steps;
        FUZZ_CHECK(steps < 100);
        if (tree.MoveToRightSibling(path, kLeafLevel, kNewKeyArea, false) != kOk) break;
      }
    }
  }
  for (uint8_t direction : {kScanForward, kScanBackward}) {
    for (uint8_t kind : {kKindGreaterEqual, kKindBetween, kKindEqual}) {
      KeyConditionList list = testing::IntRange(kind, 3, 9);
      RangeScan scan;
      scan.list = &list;
      scan.direction = direction;
      int64_t keys = 0;
      (void)h.ScanRead(scan, [&keys](const TableBTreeNode*, const uint8_t*) { ++keys; });
      KeyEstimateRequest request;
      request.conditions = &list;
      KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
      locks.leaf_mode = kIndexShared;
      (void)h.Tree().EstimateRangeRows(h.context, locks, request);
    }
    KeyLockSet locks(h.block_locks, testing::kHarnessIndexId, kIndexShared);
    ValueCell boundary;
    (void)h.Tree().GetBoundaryKeyValue(h.context, locks, BoundaryKeySearch{}, direction, boundary);
  }
  FUZZ_CHECK(pins_released());
  {
    // The start's check of stored trees: it ends with an answer, and a tree
    // it passes holds each node once.
    std::vector<uint32_t> visited;
    uint32_t bad = 0;
    if (h.Tree().CheckTree(visited, &bad) == kOk) {
      FUZZ_CHECK(bad == 0);
      std::sort(visited.begin(), visited.end());
      FUZZ_CHECK(std::adjacent_find(visited.begin(), visited.end()) == visited.end());
    }
    FUZZ_CHECK(pins_released());
  }
  if (h.InsertOnce(testing::IntRowKey(7, 7), kIndexExclusive) == kOk) (void)h.Find(7, 7, &found);
  (void)h.Remove(7, 7);
  (void)h.Tree().DropTree();
  FUZZ_CHECK(pins_released());
}

}  // namespace trelun
