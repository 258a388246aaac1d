#pragma once
// The part of a node file (IIndexNodeFile) that every index file serves the
// same way, on behalf of one caller (its session and stamp): the tree's
// root block in the file's index directory, and freeing a node block. A
// node file over an index file of type File derives from it and adds how
// its nodes are pinned, allocated and registered as changed; the type is
// kept so that it reaches the file's own calls too.
#include <cstdint>
#include <type_traits>

#include "server/storage/btree/index_node_file.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {

template <typename File>
class IndexFileNodeFile : public IIndexNodeFile {
  static_assert(std::is_base_of_v<CBaseIndexFile, File>);

 public:
  IndexFileNodeFile(File& file, const IndexFileContext& context) : file_(file), context_(context) {}

  int32_t FreeBlock(uint32_t /*index_id*/, uint32_t block) override { return file_.FreeBlock(context_, block, 0); }
  uint32_t GetRootBlock(uint32_t index_id) override {
    uint32_t root = 0;
    (void)file_.GetRootBlock(&root, index_id);  // an absent index has no root
    return root;
  }
  int32_t SetRootBlock(uint32_t index_id, uint32_t block) override {
    return file_.SetRootBlock(context_, index_id, block);
  }
  int32_t DropRootBlock(uint32_t index_id) override { return file_.DropRootBlock(context_, index_id); }

 protected:
  File& file_;
  IndexFileContext context_;
};

}  // namespace trelun
