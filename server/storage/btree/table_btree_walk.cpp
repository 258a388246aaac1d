// Walks over whole levels of the tree: freeing every node when an index is
// emptied or dropped, and reading the upper levels ahead when an index is
// first used.
#include <vector>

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

int32_t CMemoryTableBTree::LevelChain(uint32_t first, uint8_t level, std::vector<uint32_t>& chain) const {
  chain.clear();
  NodeGuard previous;
  for (uint32_t block = first; block != 0;) {
    NodeGuard node;
    int32_t code = LoadNode(node, block, level, kBtreeNodeNumberInvalid, NodeReadCheck::kShapeUntilLocked);
    if (code != kOk) return code;
    // High keys rise along a level: a loop of links in damaged blocks is
    // not followed.
    if (previous.Holds() && !keys_->HighKeyRises(previous.node(), node.node())) return kInternalDataIncorrect;
    chain.push_back(block);
    block = node.node()->RightLink;
    node.MoveTo(previous);
  }
  return kOk;
}

int32_t CMemoryTableBTree::DropTree() const {
  uint32_t leftmost[kTopLevel + 1];
  int32_t code = LeftmostNodes(leftmost);
  if (code != kOk) return code;
  std::vector<uint32_t> chain;
  for (uint8_t level = kLeafLevel; level <= kTopLevel; ++level) {
    // The whole chain is read before a node of it is freed.
    code = LevelChain(leftmost[level], level, chain);
    if (code != kOk) return code;
    for (uint32_t block : chain) {
      code = FreeNodeBlock(block);
      if (code != kOk) return code;
    }
  }
  return kOk;
}

void CMemoryTableBTree::PreloadUpperLevels() const {
  uint32_t leftmost[kTopLevel + 1];
  if (LeftmostNodes(leftmost) != kOk) return;
  for (uint8_t level = kTopLevel; level >= 3; --level) {
    uint32_t block = leftmost[level];
    NodeGuard previous;
    for (uint32_t walked = 0; block != 0 && walked <= kMaxWalkedNodes; ++walked) {
      NodeGuard node;
      if (LoadNode(node, block, level, kBtreeNodeNumberInvalid) != kOk) break;
      const TableBTreeNode* inner = node.node();
      if (previous.Holds() && !keys_->HighKeyRises(previous.node(), inner)) break;
      for (int32_t i = 0; i < inner->NewKeyCount; ++i) {
        file_->ReadAhead(keys_->GetChildNode(inner->Entry(i)), static_cast<uint8_t>(level - 1));
      }
      block = inner->RightLink;
      node.MoveTo(previous);
    }
  }
}

}  // namespace trelun
