#pragma once
// The memory B-tree file as the B-tree sees it, for one caller: nodes are
// 8192-byte blocks of the file image, pinned by number (nothing to hold, the
// image stays mapped while the file is open), allocated and freed through
// the file's block slots, the root kept in the file's index directory. Every
// node change marks the file changed, so the next save writes it. Made on
// the stack for one operation.
#include <cstdint>

#include "server/storage/btree/index_node_file.h"
#include "server/storage/index/index_file_node_file.h"
#include "server/storage/index/memory_btree_file.h"

namespace trelun {

class MemoryBTreeNodeFile final : public IndexFileNodeFile<CMemoryBTreeFile> {
 public:
  using IndexFileNodeFile::IndexFileNodeFile;

  // 0; kBtreeNodeNumberInvalid for a block the file does not have or whose
  // stored size is not a node's.
  int32_t PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) override;
  void UnpinNode(NodeGuard& /*guard*/) override {}
  // A node block whose bytes past the common header are zeroed too: a
  // recycled block keeps nothing of its former node.
  int32_t AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) override;
  void AddModifiedBlock(uint8_t file_number, uint32_t block) override;
  int32_t BlockSize() const override { return kBTreeNodeSize; }

  CMemoryBTreeFile& file() const { return file_; }
  const IndexFileContext& context() const { return context_; }
};

}  // namespace trelun
