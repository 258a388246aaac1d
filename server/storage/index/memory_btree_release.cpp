/*
 * Drops one memory B-tree: the index's kind is checked, a key class is built from its columns, and
 * a tree object rooted at the given block frees its nodes through the file.
 */
#include "server/storage/index/memory_btree_release.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/btree/table_btree.h"
#include "server/storage/index/memory_btree_node_file.h"
#include "server/storage/index/node_key_class.h"

namespace trelun {

int32_t MemoryTreeRelease::ReleaseIndexBlocks(CMemoryBTreeFile& file, const IndexFileContext& context,
                                              IndexInfo* index, uint32_t root) {
  // The tree's entries are read by the key class of the index's columns.
  if (index == nullptr || !IsTreeKeyKind(index->m_nIndexType)) return kBtreeIndexTypeInvalid;
  NodeKeyClass key_class(index->m_nIndexType);
  if (int32_t code = key_class.PrepareColumns(index); code != kOk) return code;
  MemoryBTreeNodeFile nodes(file, context);
  // The tree borrows the node source and the prepared keys, so both are declared before it and
  // outlive it.
  const CMemoryTableBTree tree(
      &nodes, BTreeIndex{static_cast<uint32_t>(index->m_nIndexID), index->m_nIndexType, index->m_pRecycleBlocks},
      key_class.keys(), root);
  return tree.DropTree();
}

}  // namespace trelun
