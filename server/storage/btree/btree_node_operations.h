#pragma once
// The node edits of a key class whose nodes are not the fixed-entry node
// the tree edits itself: its entries point at key data kept elsewhere in
// the node, so inserting, removing, splitting and merging move that data
// too. Every operation leaves the node as it was when it fails.
#include <cstdint>

#include "server/storage/btree/key_conditions.h"
#include "server/storage/btree/table_btree_node.h"

namespace trelun {

class IIndexNodeFile;
class NodeGuard;

class BTreeNodeOperations {
 public:
  virtual ~BTreeNodeOperations() = default;
  // Inserts the key (null: the maximal key of an inner node) at entry
  // `position` of the new-key area, with `child` in an inner node:
  // kOutOfMemory when the node has no room for it.
  [[nodiscard]] virtual int32_t InsertNodeKey(TableBTreeNode* node, int32_t position, const KeyConditionList* key,
                                              uint32_t child) const = 0;
  // Splits the full node `guard` holds and inserts the key as
  // InsertNodeKey would: *right_block names the new right sibling, linked
  // behind the node. The node's largest key after the split is its
  // separator.
  [[nodiscard]] virtual int32_t SplitNodeAndInsert(IIndexNodeFile* file, uint32_t index_id, NodeGuard& guard,
                                                   uint32_t block, int32_t position, const KeyConditionList* key,
                                                   uint32_t child, uint32_t* right_block) const = 0;
  // Leaf: the live entry's key moves into the old-key area, stamped with
  // `stamp`. Inner node: the entry goes.
  [[nodiscard]] virtual int32_t DeleteNodeKey(TableBTreeNode* node, int32_t entry, int64_t stamp,
                                              int64_t oldest_active) const = 0;
  // Drops the old-key area once no open transaction is older than it.
  [[nodiscard]] virtual int32_t PurgeOldKeys(TableBTreeNode* node, int64_t oldest_active) const = 0;
  // Moves every key of `left` into `right`, its right neighbour.
  [[nodiscard]] virtual int32_t MergeNodes(const TableBTreeNode* left, TableBTreeNode* right) const = 0;
};

}  // namespace trelun
