// Walks over whole levels of the tree: freeing every node when an index is
// emptied or dropped, and reading the upper levels ahead when an index is
// first used.
#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

int32_t CMemoryTableBTree::LeftmostNodes(uint32_t (&leftmost)[kTopLevel + 1]) const {
  for (uint32_t& block : leftmost) block = 0;
  NodeGuard node;
  int32_t code = LoadNode(node, root_, kTopLevel, kBtreeRootNodeInvalid);
  if (code != kOk) return code;
  uint8_t level = node.node()->Level;
  if (level == 0) {
    // A root nobody has set up is an empty leaf.
    leftmost[kLeafLevel] = root_;
    return kOk;
  }
  leftmost[level] = root_;
  while (level > kLeafLevel) {
    const TableBTreeNode* inner = node.node();
    if (inner->NewKeyCount <= 0) return kBtreeNodeNumberInvalid;
    uint32_t child = keys_->GetChildNode(inner->Entry(0));
    uint8_t below = static_cast<uint8_t>(level - 1);
    code = LoadNode(node, child, below, kBtreeNodeNumberInvalid);
    if (code != kOk) return code;
    leftmost[below] = child;
    level = below;
  }
  return kOk;
}

int32_t CMemoryTableBTree::DropTree() const {
  uint32_t leftmost[kTopLevel + 1];
  int32_t code = LeftmostNodes(leftmost);
  if (code != kOk) return code;
  for (uint8_t level = kLeafLevel; level <= kTopLevel; ++level) {
    uint32_t block = leftmost[level];
    // A level's chain cannot hold more nodes than the file has blocks: a
    // link loop in damaged blocks ends there.
    for (uint32_t walked = 0; block != 0; ++walked) {
      NodeGuard node;
      code = LoadNode(node, block, level, kBtreeNodeNumberInvalid, NodeReadCheck::kShapeUntilLocked);
      if (code != kOk) return code;
      uint32_t right = node.node()->RightLink;
      node.Release();
      code = FreeNodeBlock(block);
      if (code != kOk) return code;
      block = right;
      if (walked > kMaxWalkedNodes) return kInternalDataIncorrect;
    }
  }
  return kOk;
}

void CMemoryTableBTree::PreloadUpperLevels() const {
  uint32_t leftmost[kTopLevel + 1];
  if (LeftmostNodes(leftmost) != kOk) return;
  for (uint8_t level = kTopLevel; level >= 3; --level) {
    uint32_t block = leftmost[level];
    for (uint32_t walked = 0; block != 0 && walked <= kMaxWalkedNodes; ++walked) {
      NodeGuard node;
      if (LoadNode(node, block, level, kBtreeNodeNumberInvalid) != kOk) break;
      const TableBTreeNode* inner = node.node();
      for (int32_t i = 0; i < inner->NewKeyCount; ++i) {
        file_->ReadAhead(keys_->GetChildNode(inner->Entry(i)), static_cast<uint8_t>(level - 1));
      }
      block = inner->RightLink;
    }
  }
}

}  // namespace trelun
