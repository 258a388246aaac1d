#pragma once
// What the row operations of a block need of the statement and of the
// table: the transaction context and the row-version services, the data
// file's block lookups, the table's object manager (block locks and block
// chains), the lock-wait services and the buffers compaction works in.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/system_data_id.h"
#include "server/storage/blocks/row_versions.h"

namespace trelun {

class CBsonCellList;
class CMemoryBlock;
class IVirtualObjectManage;
struct BlockContext;
struct LockWaitServices;

// The data file as a block sees it: where a DataID's block is, and which
// block takes a row that must leave its own.
class IRowBlockFile : public RowBlockFinder {
 public:
  // The block of a DataID, or null.
  virtual CMemoryBlock* GetBlockByDataID(DataID id) = 0;
  // A block with room for a row of `length` bytes for the statement: 0 with
  // *block set, or the allocator's code.
  [[nodiscard]] virtual int32_t GetBlockToInsertData(BlockContext& context, CBsonCellList* list, int32_t length,
                                                     CMemoryBlock** block) = 0;
  // Puts `image`, a compacted copy of the block, in the block's place: 0,
  // or the file's code.
  [[nodiscard]] virtual int32_t ExchangeBlock(BlockContext& context, CMemoryBlock* block, uint8_t* image) = 0;
  uint8_t* FindBlock(DataID id, size_t* extent) override;
};

// Block-sized buffers handed out and taken back without a heap allocation
// on the way; a session keeps one.
class BlockBufferPool {
 public:
  // A buffer of at least `size` bytes, or null (3 to the caller).
  uint8_t* Take(int32_t size);
  void Give(uint8_t* buffer);

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t size_ = 0;
  bool taken_ = false;
};

struct BlockContext {
  // The transaction context, the rollback zone and the stamps; the
  // statement's flags (bit 3: the row may be gone).
  RowVersionContext rows;
  IRowBlockFile* file = nullptr;
  // The table's object manager; null for a table without one, which the
  // allocating operations refuse (4).
  IVirtualObjectManage* manager = nullptr;
  const LockWaitServices* waits = nullptr;
  BlockBufferPool* buffers = nullptr;
  // The session applies changes of another node: a slot already holding a
  // row is overwritten.
  bool applying = false;
  // The kind of the current table (3 counts as 2).
  uint8_t object_kind = 0;
  // The session's lock wait time: the bound of a data file's wait for
  // recycled blocks to become reusable when it is full (0: no wait).
  uint32_t lock_wait_ms = 0;

  CExecuteContext* exec() const { return rows.context; }
  int64_t stamp() const;
  // True while the transaction of `stamp` runs or is the session's own;
  // `report` records the wait in both sessions. False without stamps.
  bool WriterRunning(int64_t stamp, bool report) const;
};

}  // namespace trelun
