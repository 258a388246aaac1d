#pragma once
// The start check's walk of one index's stored tree, shared by the index
// files that keep B-trees (cached and memory): the tree of the index's key
// class over the file's nodes is read whole from its root
// (CMemoryTableBTree::CheckTree), then every node read must belong to the
// index as its file knows it. Only the per-file test of belonging differs:
// the cached file's Map names each block's owner, the memory file knows
// which blocks it holds free.
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {

// 0 for a sound tree, an empty index (root 0) and a kind whose keys are
// not kept in the tree's nodes; 1055 for key columns the kind cannot read;
// CheckTree's codes (1050, 1052, 1053, 37, 3) with *bad naming the block;
// 37 for a node read that does not `belong` (*bad names it). *count gets
// the nodes read.
template <typename Belongs>
[[nodiscard]] int32_t CheckIndexNodes(IIndexNodeFile& nodes, IndexInfo& index, uint32_t root, Belongs belongs,
                                      uint32_t* count, uint32_t* bad) {
  *count = 0;
  *bad = 0;
  if (root == 0 || !IsTreeKeyKind(index.m_nIndexType)) return kOk;
  NodeKeyClass key_class(index.m_nIndexType);
  if (const int32_t code = key_class.PrepareColumns(&index); code != kOk) return code;
  const CMemoryTableBTree tree(
      &nodes, BTreeIndex{static_cast<uint32_t>(index.m_nIndexID), index.m_nIndexType, index.m_pRecycleBlocks},
      key_class.keys(), root);
  std::vector<uint32_t> visited;
  const int32_t code = tree.CheckTree(visited, bad);
  *count = static_cast<uint32_t>(visited.size());
  if (code != kOk) return code;
  for (const uint32_t block : visited) {
    if (!belongs(block)) {
      *bad = block;
      return kInternalDataIncorrect;
    }
  }
  return kOk;
}

}  // namespace trelun
