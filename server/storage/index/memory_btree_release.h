#pragma once
// The release of a memory B-tree index whose keys live in its tree's nodes
// (the numeric and disk key kinds): every node of the tree is freed, level
// by level, through the key class of the index's kind. What the memory
// B-tree file asks when such an index is dropped or emptied.
#include <cstdint>

#include "server/storage/index/memory_btree_file.h"

namespace trelun {

class MemoryTreeRelease final : public IMemoryIndexRelease {
 public:
  // 0; 1055 for an index the catalogue no longer describes or of a kind
  // that keeps its keys outside the tree; or the walk's code (1052, ...).
  [[nodiscard]] int32_t ReleaseIndexBlocks(CMemoryBTreeFile& file, const IndexFileContext& context, IndexInfo* index,
                                           uint32_t root) override;
};

}  // namespace trelun
