#pragma once
// The cached index file as the B-tree sees it, for one caller: node pins
// through the NodeGuard's cache guard, allocation and freeing of node
// blocks, the root in the index directory and the registration of changed
// blocks, all on behalf of the caller's session and stamp. Made on the
// stack for one operation.
#include <cstdint>

#include "server/storage/btree/index_node_file.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/index/cache_index_file.h"
#include "server/storage/index/index_file_node_file.h"

namespace trelun {

class CachedIndexNodeFile final : public IndexFileNodeFile<CCacheIndexFile> {
 public:
  using IndexFileNodeFile::IndexFileNodeFile;

  // 0; kBtreeNodeNumberInvalid for a block the file does not have or
  // cannot read.
  int32_t PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) override;
  void UnpinNode(NodeGuard& guard) override;
  int32_t AllocBlock(uint32_t index_id, uint8_t level, uint32_t* block) override;
  void AddModifiedBlock(uint8_t file_number, uint32_t block) override;
  int32_t BlockSize() const override { return kIndexBlockSize; }
  // Starts the read of a block that is not resident.
  void ReadAhead(uint32_t block, uint8_t load_mode) override;
};

// The index-block locks over the lock in each block's head, for one
// caller. A shared request that the block's lock grants at once returns;
// a block held exclusively under the caller's own stamp is held already.
// Otherwise the caller stands in the block's wait queue (kind: the file
// number, id: the block number) and tries again each time it is woken, up
// to its bound (kLockWaitTimeout, with the session's message text), the
// server's stop (kSystemShutDown) or the end of its session. Without a
// session or lock queues the request tries each millisecond instead.
// Unlocking wakes the block's queue.
class CachedIndexBlockLocks final : public IIndexBlockLocks {
 public:
  CachedIndexBlockLocks(CCacheIndexFile& file, const IndexFileContext& context) : file_(file), context_(context) {}

  int32_t LockBlock(uint32_t index_id, uint32_t block, uint8_t mode, uint32_t wait_ms) override;
  void UnlockBlock(uint32_t index_id, uint32_t block, uint8_t mode) override;

 private:
  // One try with the block pinned: 0 with *granted set, or the pin's
  // failure.
  int32_t TryOnce(CIndexBlock* object, uint32_t block, uint8_t mode, bool* granted);
  int32_t PollBlock(CIndexBlock* object, uint32_t block, uint8_t mode, uint32_t wait_ms);
  int32_t QueueForBlock(CIndexBlock* object, uint32_t index_id, uint32_t block, uint8_t mode, uint32_t wait_ms);
  // The stop or the end of the session: their code, else 0.
  int32_t StopCode() const;

  CCacheIndexFile& file_;
  IndexFileContext context_;
};

}  // namespace trelun
