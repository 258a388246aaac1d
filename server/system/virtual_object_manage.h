#pragma once
// The object manager of one table: its table lock, the list of its data
// blocks and the locks on those blocks. Memory tables and cached tables each
// implement it; the table lock (slots 6, 7, 8 and 20) is shared by both
// through CTableLockManage. The slots keep this order.
#include <atomic>
#include <cstdint>

namespace trelun {

class CBaseBlock;
class CBsonCellList;
class CLockQueueManage;
class IVirtualMemoryFile;
class LockPair;
struct BlockHeader;
struct BlockListNode;
struct CExecuteContext;
struct LockWaiter;
struct ObjectInfo;

// The stop byte of the system manager that every lock wait tests.
using StopFlag = std::atomic<uint8_t>;

class IVirtualObjectManage {
 public:
  virtual ~IVirtualObjectManage() = default;  // 0
  // 1: empties the block list, frees the block map and the manager.
  virtual void Release() = 0;
  // 2: a cached-table block lock.
  [[nodiscard]] virtual int32_t LockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number,
                                          uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                          uint8_t type, LockWaiter* waiter, uint8_t* waited) = 0;
  // 3: a memory-table block lock.
  [[nodiscard]] virtual int32_t LockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* block,
                                                uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                                uint8_t type, LockWaiter* waiter, uint8_t* waited) = 0;
  // 4, 5: their releases.
  virtual void UnlockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number, uint8_t type,
                           CLockQueueManage* queues) = 0;
  virtual void UnlockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* block, uint8_t type,
                                 CLockQueueManage* queues) = 0;
  // 6: the table lock; 0 granted, 4 dropping, 18 stopped, 27 timed out, or
  // the code of the session check or of the queue.
  [[nodiscard]] virtual int32_t LockObject(CExecuteContext* context, ObjectInfo* table, uint8_t mode,
                                           uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                           LockWaiter* waiter, uint8_t* waited) = 0;
  // 7: the end of a statement: its table lock unless retained, its block locks.
  virtual void UnLockObject(CExecuteContext* context, ObjectInfo* table, CBsonCellList* list,
                            CLockQueueManage* queues) = 0;
  // 8: the end of a transaction: its retained table lock.
  virtual void ReleaseObjectHold(CExecuteContext* context, ObjectInfo* table, CLockQueueManage* queues) = 0;
  // 9 to 19: the block list.
  virtual void ClearBlockList() = 0;
  virtual void UpdateObjectCounters(CExecuteContext* context, int64_t add, int64_t subtract) = 0;
  [[nodiscard]] virtual int32_t RemoveBlock(CExecuteContext* context, CBaseBlock* block) = 0;
  [[nodiscard]] virtual int32_t UnlinkBlock(CExecuteContext* context, int64_t block_number) = 0;
  [[nodiscard]] virtual int32_t MoveBlock(CExecuteContext* context, int64_t block_number, bool to_full,
                                          bool at_head) = 0;
  [[nodiscard]] virtual int32_t AddBlock(CExecuteContext* context, int64_t map_entry_offset, bool empty_chain) = 0;
  [[nodiscard]] virtual int32_t GetAllocatedSize(int64_t* total) = 0;
  virtual BlockListNode* GetFirstBlock() = 0;
  virtual BlockListNode* FindBlock(int64_t block_number) = 0;
  virtual bool HasBlock(int64_t block_number, int32_t chain) = 0;
  virtual uint8_t* GetObjectEntry() = 0;
  // 20: the guard of the table-lock fields and of the blocks' lock fields.
  virtual LockPair& GetObjectLock() = 0;
  // 21 to 24: counts and scans.
  virtual int64_t GetBlockCount() = 0;
  [[nodiscard]] virtual int32_t GetBlockUsage(int64_t* blocks, int64_t* bytes) = 0;
  [[nodiscard]] virtual int32_t GetFirstDataID(CExecuteContext* context, IVirtualMemoryFile* file, int64_t* data_id,
                                               int64_t* first_block, CBaseBlock** block) = 0;
  [[nodiscard]] virtual int32_t GetNextDataID(CExecuteContext* context, IVirtualMemoryFile* file, int64_t* data_id,
                                              int64_t* first_block, CBaseBlock** block, BlockListNode** cursor) = 0;
};

}  // namespace trelun
