#pragma once
// CObjectManage: the object manager of a table in a memory data file.
// Besides the table lock it keeps, in process memory, a list and a map of
// the table's blocks that mirror the two block chains of the table's
// directory entry (full blocks, and blocks that take new rows), edits those
// chains under the file's lock, drives scans over the blocks, and grants
// and releases block locks, whose state lives in each block's header.
//
// The list holds the full-block chain in reverse order, then the
// empty-block chain in order; the insert cursor is the node of the last
// block of the empty-block chain.
#include <cstdint>
#include <vector>

#include "core/locks/lock_pair.h"
#include "core/maps/map_ptr.h"
#include "server/storage/transaction/block_lock_wait.h"
#include "server/storage/transaction/table_lock.h"

namespace trelun {

struct BlockMapEntry;
struct ObjectDirectoryEntry;

struct BlockListNode {
  BlockListNode* next = nullptr;
  uint32_t block_number = 0;
  int64_t map_entry = 0;       // offset of the block's map entry
  int64_t previous_entry = 0;  // map entry before it on its chain; 0 heads it
};

class CObjectManage : public CTableLockManage {
 public:
  CObjectManage(TableLockView view, TableLockServices services);
  ~CObjectManage() override;

  // Binds the manager to its table's directory entry in the file mapped at
  // `base` (`size` bytes) and builds the list from the entry's chains: 0, 3
  // when a node cannot be had, 30 when a chain leaves the file or loops.
  [[nodiscard]] int32_t InitData(uint8_t* base, int64_t size, ObjectDirectoryEntry* entry, LockPair* file_lock,
                                 uint8_t file_number);

  // One attempt behind slot 3: 0 granted, 27 refused, 4 without a statement
  // head, or the cell list's code.
  [[nodiscard]] int32_t SetBlockLockStatus(CExecuteContext& context, CBsonCellList* list, BlockHeader* block,
                                           uint8_t type);
  // Records in the session that it waits for the block.
  void RecordBlockWait(CExecuteContext& context, const uint8_t* block, uint8_t type);

  void Release() override;
  [[nodiscard]] int32_t LockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint32_t, CLockQueueManage*,
                                  const StopFlag*, uint8_t, LockWaiter*, uint8_t*) override {
    return kBadArgument;
  }
  [[nodiscard]] int32_t LockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* block,
                                        uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                        uint8_t type, LockWaiter* waiter, uint8_t* waited) override;
  void UnlockBlock(CExecuteContext*, CBsonCellList*, int64_t, uint8_t, CLockQueueManage*) override {}
  void UnlockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* block, uint8_t type,
                         CLockQueueManage* queues) override;
  void ClearBlockList() override;
  void UpdateObjectCounters(CExecuteContext* context, int64_t add, int64_t subtract) override;
  // As UnlinkBlock, and the block leaves the list and the map: it belongs
  // to no table now, and HasBlock no longer finds it.
  [[nodiscard]] int32_t RemoveBlock(CExecuteContext* context, CBaseBlock* block) override;
  [[nodiscard]] int32_t UnlinkBlock(CExecuteContext* context, int64_t block_number) override;
  [[nodiscard]] int32_t MoveBlock(CExecuteContext* context, int64_t block_number, bool to_full,
                                  bool at_head) override;
  [[nodiscard]] int32_t AddBlock(CExecuteContext* context, int64_t map_entry_offset, bool empty_chain) override;
  [[nodiscard]] int32_t GetAllocatedSize(int64_t* total) override;
  BlockListNode* GetFirstBlock() override { return head_; }
  BlockListNode* FindBlock(int64_t block_number) override;
  bool HasBlock(int64_t block_number, int32_t chain) override;
  uint8_t* GetObjectEntry() override { return reinterpret_cast<uint8_t*>(entry_); }
  int64_t GetBlockCount() override { return node_count_; }
  [[nodiscard]] int32_t GetBlockUsage(int64_t* blocks, int64_t* bytes) override;
  [[nodiscard]] int32_t GetFirstDataID(CExecuteContext* context, IVirtualMemoryFile* file, int64_t* data_id,
                                       int64_t* first_block, CBaseBlock** block) override;
  [[nodiscard]] int32_t GetNextDataID(CExecuteContext* context, IVirtualMemoryFile* file, int64_t* data_id,
                                      int64_t* first_block, CBaseBlock** block, BlockListNode** cursor) override;

  BlockListNode* insert_cursor() const { return cursor_; }
  // Where the next search of the empty-block chain for an insert block
  // starts: a map entry offset, 0 for the chain's head. The data file
  // reads and moves it under its file lock; emptying the list clears it.
  int64_t next_candidate() const { return next_candidate_; }
  void set_next_candidate(int64_t map_entry) { next_candidate_ = map_entry; }

 protected:
  void ReleaseBlockLocks(CExecuteContext* context, CBsonCellList* list, CLockQueueManage* queues) override;

 private:
  BlockMapEntry* MapEntry(int64_t offset) const;
  uint8_t* BlockOf(const BlockListNode& node) const;
  BlockListNode* NodeOfEntry(int64_t offset);
  BlockListNode* NewNode(uint32_t block_number, int64_t map_entry);
  int32_t WalkChain(int64_t head, bool to_front);
  // Chain edits, under the file lock.
  int32_t Unlink(BlockListNode& node);
  int32_t PushFull(BlockListNode& node);
  int32_t PushEmpty(BlockListNode& node);
  int32_t AppendEmpty(BlockListNode& node);
  void SetChainClass(const BlockListNode& node, uint8_t chain_class);
  // Whether the transaction of `stamp` has ended (not the session's own).
  bool Ended(CExecuteContext& context, int64_t stamp, bool report);
  int32_t NoteCell(CBsonCellList* list, const uint8_t* block, bool share);

  TableLockServices services_;
  uint8_t file_number_ = 0;
  uint8_t* base_ = nullptr;
  int64_t size_ = 0;
  BlockListNode* head_ = nullptr;
  BlockListNode* tail_ = nullptr;
  BlockListNode* cursor_ = nullptr;
  ObjectDirectoryEntry* entry_ = nullptr;
  LockPair* file_lock_ = nullptr;
  int64_t node_count_ = 0;
  int64_t next_candidate_ = 0;
  CMapPtr blocks_;
  // Nodes of blocks that left the table: a reader walking the list may
  // still stand on one, so they are freed with the list.
  std::vector<BlockListNode*> removed_;
};

}  // namespace trelun
