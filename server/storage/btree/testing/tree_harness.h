#pragma once
// One index on the stand-in file, driven the way the index file drives the
// tree: the first key creates the root block, an insert that answers -3 is
// repeated under the exclusive index lock. Shared by the tests and the
// benchmark.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_int.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/btree/testing/fake_index_file.h"
#include "server/storage/btree/testing/small_int_key_class.h"
#include "server/storage/btree/testing/striped_block_locks.h"

namespace trelun::testing {

inline constexpr uint32_t kHarnessIndexId = 7;

using IntKey = std::pair<int32_t, int64_t>;

// The INT values of a leaf's live keys, in entry order.
inline std::vector<int32_t> LiveValues(const TableBTreeNode* node) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < node->NewKeyCount; ++i) out.push_back(SmallIntKeyClass::Value(node->Entry(i)));
  return out;
}

// The INT values of a leaf's old keys, in entry order (largest first).
inline std::vector<int32_t> OldValues(const TableBTreeNode* node) {
  std::vector<int32_t> out;
  for (int32_t i = node->OldAreaStart(); i < node->Capacity; ++i) out.push_back(SmallIntKeyClass::Value(node->Entry(i)));
  return out;
}

// One index of any key class on the stand-in file.
class KeyTreeHarness {
 public:
  explicit KeyTreeHarness(BTreeKeyClass* key_class, uint8_t key_type = 11, uint32_t max_blocks = 1u << 16)
      : file(max_blocks), key_class_(key_class) {
    (void)block_map.Init(64);  // without memory for it the tests fail on their own
    index.index_id = kHarnessIndexId;
    index.key_type = key_type;
    index.block_map = &block_map;
    context.transaction_stamp = 100;
    context.snapshot_stamp = 100;
    context.oldest_active_stamp = 1;
  }

  CMemoryTableBTree Tree() { return CMemoryTableBTree(nodes, index, key_class_, nodes->GetRootBlock(kHarnessIndexId)); }

  // The index file's part before the tree: a first root block.
  [[nodiscard]] int32_t EnsureRoot() {
    if (nodes->GetRootBlock(kHarnessIndexId) != 0) return kOk;
    uint32_t block = 0;
    int32_t code = nodes->AllocBlock(kHarnessIndexId, kLeafLevel, &block);
    if (code != kOk) return code;
    return nodes->SetRootBlock(kHarnessIndexId, block);
  }

  // One insert under `mode`, nothing repeated.
  [[nodiscard]] int32_t InsertOnce(const KeyConditionList& key, uint8_t mode, bool unique = false,
                                   int64_t* waited = nullptr) {
    int32_t code = EnsureRoot();
    if (code != kOk) return code;
    KeyLockSet set(block_locks, kHarnessIndexId, mode);
    CMemoryTableBTree tree = Tree();
    int64_t ignored = 0;
    return tree.InsertIndex(context, key, unique, set, waited != nullptr ? waited : &ignored);
  }

  // Shared first; -3 repeats under the exclusive lock.
  [[nodiscard]] int32_t InsertKey(const KeyConditionList& key) {
    int32_t code = InsertOnce(key, kIndexShared);
    if (code == kInsertNeedsExclusive) code = InsertOnce(key, kIndexExclusive);
    return code;
  }

  [[nodiscard]] int32_t RemoveKey(const KeyConditionList& key) {
    KeyLockSet set(block_locks, kHarnessIndexId, kIndexExclusive);
    CMemoryTableBTree tree = Tree();
    KeyRemoval removal;
    return tree.DeleteIndex(context, key, &set, removal);
  }

  // The merge pass that later works through the block map, for the leaf
  // that holds `key`: a leaf marked for a merge is merged with its sibling.
  [[nodiscard]] int32_t MergeMarkedLeaf(const KeyConditionList& key) {
    CMemoryTableBTree tree = Tree();
    TreePath path;
    AreaSearch search;
    search.search_kind = kSearchDelete;
    int32_t code = tree.SetSearchKinds(key, search);
    if (code == kOk) code = tree.DescendToLeaf(context, key, search, path, kIndexExclusive);
    if (code != kOk) return code;
    uint32_t leaf = path.guard[kLeafLevel].block;
    int32_t mark = 0;
    if (!block_map.Find(leaf, &mark) || (mark != kLeafMergeLeft && mark != kLeafMergeRight)) return kOk;
    code = tree.TryMergeWithSibling(context, path, kLeafLevel);
    block_map.Remove(leaf);
    return code;
  }

  // A point lookup of the whole key.
  [[nodiscard]] int32_t FindKey(const KeyConditionList& key, bool* found) {
    KeyLockSet set(block_locks, kHarnessIndexId, kIndexShared);
    set.leaf_mode = kIndexShared;
    CMemoryTableBTree tree = Tree();
    TreePath path;
    return tree.FindKey(context, key, path, set, found);
  }

  // Calls visit(node, entry key) for every live key from the leftmost leaf
  // to the rightmost.
  template <typename Visit>
  [[nodiscard]] int32_t ForEachLiveKey(Visit visit) {
    CMemoryTableBTree tree = Tree();
    TreePath path;
    int32_t code = tree.LeftmostPath(path);
    if (code != kOk) return code;
    NodeGuard leaf;
    path.guard[kLeafLevel].MoveTo(leaf);
    path.Clear();
    while (leaf.Holds()) {
      const TableBTreeNode* node = leaf.node();
      for (int32_t i = 0; i < node->NewKeyCount; ++i) visit(node, key_class_->GetEntryKey(node->Entry(i), kLeafLevel));
      uint32_t right = node->RightLink;
      if (right == 0) break;
      code = tree.LoadNode(leaf, right, kLeafLevel, kNullArgument);
      if (code != kOk) return code;
    }
    return kOk;
  }

  // A range read by the tree's range scan (ScanRead): calls visit(node,
  // key) for every key that matches, in scan order.
  template <typename Visit>
  [[nodiscard]] int32_t RangeRead(const KeyConditionList& list, uint8_t direction, Visit visit) {
    RangeScan scan;
    scan.list = &list;
    scan.direction = direction;
    return ScanRead(scan, visit);
  }

  // A range scan driven as the index iterator drives it: each leaf's keys
  // of both areas in key order, then the next leaf while the range
  // goes on. Where pause() answers true after a leaf, the scan lets go of
  // its leaf and its locks and resumes by a new search (`between` runs
  // while nothing is held). Calls visit(node, key) per key handed out.
  template <typename Visit, typename Pause, typename Between>
  [[nodiscard]] int32_t ScanRead(RangeScan& scan, Pause pause, Visit visit, Between between) {
    CMemoryTableBTree tree = Tree();
    auto locks = std::make_unique<KeyLockSet>(block_locks, kHarnessIndexId, kIndexShared);
    locks->leaf_mode = kIndexShared;
    int32_t code = tree.BeginRangeScan(context, *locks, scan);
    if (code != kOk) return code;
    for (;;) {
      for (;;) {
        const uint8_t* key = nullptr;
        code = tree.NextScanKey(context, scan, &key);
        if (code != kOk) return code;
        if (key == nullptr) break;
        visit(scan.leaf.node(), key);
      }
      if (!tree.ScanGoesOn(scan)) return kOk;
      if (pause()) {
        code = tree.PauseScan(scan);
        if (code != kOk) return code;
        locks.reset();
        between();
        locks = std::make_unique<KeyLockSet>(block_locks, kHarnessIndexId, kIndexShared);
        locks->leaf_mode = kIndexShared;
        tree = Tree();
        code = tree.ResumeScan(context, *locks, scan);
      } else {
        code = tree.NextScanLeaf(context, *locks, scan);
      }
      if (code != kOk) return code;
    }
  }
  template <typename Visit>
  [[nodiscard]] int32_t ScanRead(RangeScan& scan, Visit visit) {
    return ScanRead(scan, [] { return false; }, visit, [] {});
  }

  // Nodes reachable from the root: the leftmost node of each level and its
  // right siblings.
  uint32_t ReachableNodes() {
    CMemoryTableBTree tree = Tree();
    TreePath path;
    if (tree.LeftmostPath(path) != kOk) return 0;
    uint32_t count = 0;
    for (uint8_t level = kLeafLevel; level <= kTopLevel; ++level) {
      uint32_t block = path.Node(level) != nullptr ? path.guard[level].block : 0;
      NodeGuard node;
      for (; block != 0 && node.Pin(nodes, block, level) == kOk; block = node.node()->RightLink) ++count;
    }
    return count;
  }

  uint8_t RootLevel() {
    uint32_t root = nodes->GetRootBlock(kHarnessIndexId);
    NodeGuard node;
    return root == 0 || node.Pin(nodes, root, 0) != kOk ? 0 : node.node()->Level;
  }

  FakeIndexFile file;
  CMapInt block_map;
  StripedBlockLocks locks;
  // The node file and block locks the tree runs on: the stand-ins above
  // unless a test points them at a real index file.
  IIndexNodeFile* nodes = &file;
  IIndexBlockLocks* block_locks = &locks;
  BTreeIndex index;
  TreeContext context;

 protected:
  BTreeKeyClass* key_class_;
};

// The index of SmallIntKeyClass keys the tree's own tests drive.
class TreeHarness : public KeyTreeHarness {
 public:
  explicit TreeHarness(int32_t padding = 0, uint8_t key_type = 11, uint32_t max_blocks = 1u << 16)
      : KeyTreeHarness(nullptr, key_type, max_blocks), keys(padding) {
    key_class_ = &keys;
  }

  [[nodiscard]] int32_t Insert(int32_t value, int64_t data_id) { return InsertKey(IntRowKey(value, data_id)); }
  [[nodiscard]] int32_t Remove(int32_t value, int64_t data_id) { return RemoveKey(IntRowKey(value, data_id)); }
  [[nodiscard]] int32_t Find(int32_t value, int64_t data_id, bool* found) {
    return FindKey(IntRowKey(value, data_id), found);
  }

  [[nodiscard]] int32_t Walk(std::vector<IntKey>* out) {
    out->clear();
    return ForEachLiveKey([out](const TableBTreeNode*, const uint8_t* key) {
      out->push_back({SmallIntKeyClass::Value(key), SmallIntKeyClass::Id(key)});
    });
  }

  SmallIntKeyClass keys;
};

}  // namespace trelun::testing
