#pragma once
// A range scan over a cached index as the index iterator drives it: the
// index lock is held shared from the start, the tree hands out each
// leaf's keys, and between two leaves the scan gives way to a writer that
// waits for the lock exclusively (an insert that must split a leaf): it
// notes the last key it passed, lets the lock go, takes it again behind
// the writer and finds its place by a new search in the tree as it is
// then. Held from start to end instead, a long scan would keep such a
// writer out until its lock wait timed out.
#include <cstdint>
#include <optional>

#include "server/storage/index/tree_key_call.h"

namespace trelun {

class CachedIndexScan {
 public:
  CachedIndexScan(CCacheIndexFile& file, IIndexKeyServices& services, const IndexFileContext& context,
                  IndexInfo* index, uint8_t key_kind);
  ~CachedIndexScan();
  CachedIndexScan(const CachedIndexScan&) = delete;
  CachedIndexScan& operator=(const CachedIndexScan&) = delete;

  // The scan's conditions, direction, row check and session are set here
  // before Begin; its position lives here too, so that its leaf is let go
  // before the tree it was read through.
  RangeScan& range() { return range_; }
  // The index lock shared and the scan on its first leaf: 0; 1050 for an
  // index without keys; 1055 for a kind without a key class; the lock's
  // and the tree's failures.
  [[nodiscard]] int32_t Begin();
  // The scan leaf's next key in scan order, null when it has no further
  // one; range().leaf holds the leaf it lies in.
  [[nodiscard]] int32_t NextKey(const uint8_t** key);
  // After a leaf's last key: 0 on the next leaf; 1052 when the range ends
  // here; the lock's, the tree's and the session check's failures. Gives
  // way first when a writer waits for the index lock exclusively.
  [[nodiscard]] int32_t NextLeaf();
  // Lets go of the leaf and the index lock (also done on destruction).
  void End();

  // How often the scan gave way to a writer.
  int32_t gave_way() const { return gave_way_; }

 private:
  // The root under the held lock, and the tree and lock set over it.
  [[nodiscard]] int32_t OpenTree();
  [[nodiscard]] int32_t GiveWay();

  CCacheIndexFile& file_;
  IIndexKeyServices& services_;
  const IndexFileContext& context_;
  IndexSearchState state_;
  HeldIndexLock lock_;
  TreeContext stamps_;
  std::optional<TreeKeyCall> call_;
  std::optional<KeyLockSet> locks_;
  RangeScan range_;  // after the tree: destroyed first
  int32_t gave_way_ = 0;
};

}  // namespace trelun
