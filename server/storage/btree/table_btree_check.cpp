// The check of a tree's stored blocks: every node reachable from the root
// by child links and right links must read and be a sound node of its
// level, so that a tree whose blocks reached the disk in part (a kill
// between the blocks of a split) is found before anything relies on it.
// The blocks are outside input: every count and link is checked before it
// is followed, and a walk ends after kMaxWalkedNodes nodes at the latest.
#include <algorithm>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {
namespace {

// Every child named must be a node of the chain below, named once. A node
// of the chain that no parent names yet is still reached by the right link
// before it (a split whose separator has not gone up).
bool NamedInChain(std::vector<uint32_t>& named, std::vector<uint32_t>& chain) {
  std::sort(named.begin(), named.end());
  std::sort(chain.begin(), chain.end());
  if (std::adjacent_find(named.begin(), named.end()) != named.end()) return false;
  return std::includes(chain.begin(), chain.end(), named.begin(), named.end());
}

// A trunk entry's key is its child's high key: a child with keys above it
// hides them from every search, and one whose high key is below it is a
// split whose separator never went up (its parent was saved before it).
bool EntryBoundsChild(const BTreeKeyClass& keys, const TableBTreeNode* parent, int32_t entry,
                      const TableBTreeNode* child) {
  const uint8_t* key = keys.GetEntryKey(parent->Entry(entry), parent->Level);
  const bool entry_max = keys.IsMaxKey(key);
  const bool child_max = keys.IsMaxKey(child->HighKey());
  if (entry_max || child_max) return entry_max == child_max;
  int32_t sign = 1;
  return keys.CompareLeaveKeyPtr(parent, key, child, child->HighKey(), 0, &sign) == 0 && sign == 0;
}

}  // namespace

int32_t CMemoryTableBTree::CheckLevel(uint32_t first, uint8_t level, std::vector<uint32_t>& chain,
                                      std::vector<uint32_t>& children, uint32_t* below, uint32_t* bad) const {
  chain.clear();
  children.clear();
  *below = 0;
  NodeGuard previous;
  for (uint32_t block = first; block != 0;) {
    *bad = block;
    if (chain.size() >= kMaxWalkedNodes) return kInternalDataIncorrect;
    NodeGuard node;
    const int32_t missing = block == root_ ? kBtreeRootNodeInvalid : kBtreeNodeNumberInvalid;
    if (const int32_t code = LoadNode(node, block, level, missing); code != kOk) return code;
    const TableBTreeNode* read = node.node();
    if (read->Level != level) return kBtreeNodeTypeInvalid;  // only a root is read at any level
    if (previous.Holds() && !keys_->HighKeyRises(previous.node(), read)) return kInternalDataIncorrect;
    if (level > kLeafLevel) {
      if (read->NewKeyCount <= 0) return kInternalDataIncorrect;  // an inner node without children
      for (int32_t i = 0; i < read->NewKeyCount; ++i) {
        const uint32_t child = keys_->GetChildNode(read->Entry(i));
        NodeGuard below_node;
        *bad = child;
        const uint8_t child_level = static_cast<uint8_t>(level - 1);
        if (const int32_t code = LoadNode(below_node, child, child_level, kBtreeNodeNumberInvalid); code != kOk) {
          return code;
        }
        if (below_node.node()->Level != child_level) return kBtreeNodeTypeInvalid;
        if (!EntryBoundsChild(*keys_, read, i, below_node.node())) return kInternalDataIncorrect;
        children.push_back(child);
      }
      *bad = block;
      if (chain.empty()) *below = children.front();
    }
    chain.push_back(block);
    block = read->RightLink;
    node.MoveTo(previous);
  }
  // The last node of a level bounds every key.
  if (previous.Holds() && !keys_->IsMaxKey(previous.node()->HighKey())) return kInternalDataIncorrect;
  *bad = 0;
  return kOk;
}

int32_t CMemoryTableBTree::CheckTree(std::vector<uint32_t>& visited, uint32_t* bad) const {
  visited.clear();
  *bad = root_;
  uint8_t level = 0;
  {
    NodeGuard root;
    if (const int32_t code = LoadNode(root, root_, kTopLevel, kBtreeRootNodeInvalid); code != kOk) return code;
    level = root.node()->Level;
  }
  try {
    if (level == 0) {
      visited.push_back(root_);  // a root nobody has set up: an empty leaf
      *bad = 0;
      return kOk;
    }
    std::vector<uint32_t> chain;
    std::vector<uint32_t> named;     // the children the level above names
    std::vector<uint32_t> children;  // the children this level names
    uint32_t first = root_;
    for (bool top = true;; --level, top = false) {
      uint32_t below = 0;
      if (const int32_t code = CheckLevel(first, level, chain, children, &below, bad); code != kOk) return code;
      visited.insert(visited.end(), chain.begin(), chain.end());
      if (!top && !NamedInChain(named, chain)) {
        *bad = first;
        return kInternalDataIncorrect;
      }
      if (level == kLeafLevel) break;
      named.swap(children);
      first = below;
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  *bad = 0;
  return kOk;
}

}  // namespace trelun
