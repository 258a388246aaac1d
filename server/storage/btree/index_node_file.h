#pragma once
// What the tree asks of the index file whose blocks hold its nodes: pin a
// node by block number, allocate and free node blocks, keep the root block
// number in the index directory, and register changed blocks for saving.
// The cached index file fills it; a NodeGuard is the one way a node is held.
#include <cstdint>

#include "server/storage/btree/table_btree_node.h"
#include "server/storage/cache/block_guard.h"

namespace trelun {

class NodeGuard;

class IIndexNodeFile {
 public:
  virtual ~IIndexNodeFile() = default;
  // Pins the block (load mode = the level it is read as) into the guard,
  // which the caller has already released: 0, or a code when the block
  // cannot be had (the guard then holds nothing).
  [[nodiscard]] virtual int32_t PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) = 0;
  virtual void UnpinNode(NodeGuard& guard) = 0;
  // A zeroed block for the index with its tag, number, file number and
  // block size set.
  [[nodiscard]] virtual int32_t AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) = 0;
  [[nodiscard]] virtual int32_t FreeBlock(uint32_t index_id, uint32_t block) = 0;
  virtual uint32_t GetRootBlock(uint32_t index_id) = 0;
  [[nodiscard]] virtual int32_t SetRootBlock(uint32_t index_id, uint32_t block) = 0;
  [[nodiscard]] virtual int32_t DropRootBlock(uint32_t index_id) = 0;
  // The flush pipeline's registration of a changed block.
  virtual void AddModifiedBlock(uint8_t file_number, uint32_t block) = 0;
  virtual int32_t BlockSize() const = 0;
  // Asks for a block to be read ahead of its use (load mode = its level);
  // nothing when the file keeps every block in memory.
  virtual void ReadAhead(uint32_t /*block*/, uint8_t /*load_mode*/) {}
};

// One pinned node. Released on every exit path; a node pointer taken from
// it is valid only while the guard holds the block.
class NodeGuard {
 public:
  NodeGuard() = default;
  ~NodeGuard() { Release(); }
  NodeGuard(const NodeGuard&) = delete;
  NodeGuard& operator=(const NodeGuard&) = delete;

  [[nodiscard]] int32_t Pin(IIndexNodeFile* file, uint32_t block, uint8_t load_mode) {
    Release();
    int32_t code = file->PinNode(block, load_mode, *this);
    if (code == 0) file_ = file;
    return code;
  }
  void Release() {
    if (file_ != nullptr) file_->UnpinNode(*this);
    file_ = nullptr;
    data = nullptr;
    block = 0;
  }
  // Hands the pin to `other` (which releases what it held).
  void MoveTo(NodeGuard& other) {
    if (&other == this) return;
    other.Release();
    other.file_ = file_;
    other.data = data;
    other.block = block;
    // The cache pin moves with it: the fields are copied and the source
    // forgets the entry, so only `other` releases it.
    other.cache.descriptor = cache.descriptor;
    other.cache.data = cache.data;
    other.cache.held = cache.held;
    other.cache.cache = cache.cache;
    other.cache.session = cache.session;
    other.cache.block_number = cache.block_number;
    other.cache.hold_kind = cache.hold_kind;
    other.cache.slot = cache.slot;
    other.cache.file_number = cache.file_number;
    cache.held = nullptr;
    cache.descriptor = nullptr;
    cache.hold_kind = kHoldNothing;
    file_ = nullptr;
    data = nullptr;
    block = 0;
  }
  bool Holds() const { return data != nullptr; }
  TableBTreeNode* node() const { return AsNode(data); }

  // Filled by the index file's PinNode.
  uint8_t* data = nullptr;
  uint32_t block = 0;
  // The cached index file pins its blocks through this guard; a stand-in
  // file may leave it empty.
  CacheBlockGuard cache{nullptr};

 private:
  IIndexNodeFile* file_ = nullptr;
};

}  // namespace trelun
