// The check of an index's tree in a memory B-tree file. The persistence
// service saves the image while sessions change it, so after an unclean
// stop the saved image can mix nodes of different moments: a split's new
// node older than the link to it, a node freed by a merge still linked.
// The start after such a stop reads the whole tree before anything else
// does and rebuilds what fails.
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/index_tree_check.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/index/memory_btree_node_file.h"

namespace trelun {

bool CMemoryBTreeFile::HoldsBlockInUse(uint32_t block) {
  CSessionCriticalPtr lock(file_lock_, nullptr);
  const auto* address = static_cast<const uint8_t*>(block_map_.Find(block));
  if (address == nullptr || static_cast<int64_t>(block) >= most_blocks_ || recycled_[block] != 0) return false;
  return LAYOUT_LOAD(address, BlockHeader, BlockNumber) == block;
}

int32_t CMemoryBTreeFile::CheckIndexTree(const IndexFileContext& context, IndexInfo* index, uint32_t* nodes,
                                         uint32_t* bad) {
  *nodes = 0;
  *bad = 0;
  if (index == nullptr) return kNullArgument;
  uint32_t root = 0;
  if (const int32_t code = GetRootBlock(&root, static_cast<uint32_t>(index->m_nIndexID)); code != kOk) return code;
  MemoryBTreeNodeFile tree_nodes(*this, context);
  return CheckIndexNodes(
      tree_nodes, *index, root, [&](uint32_t block) { return HoldsBlockInUse(block); }, nodes, bad);
}

}  // namespace trelun
