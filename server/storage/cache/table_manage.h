#pragma once
// CTableManage: the object manager of a table in a cached table file. It
// mirrors the table's two block chains, which link through the next-block
// field of the blocks' Map entries in the file's Map blocks, in a list whose
// nodes live in the blocks' CTableBlock objects, and in a map by block
// number; it edits the chains under the file's lock, counts the table's
// blocks and bytes, and keeps each block's share-lock counter, mirrored
// (saturating at 255) into the block's header.
//
// The list holds the full-block chain in reverse order, then the
// free-space chain in order; the insert cursor is the node of the last
// block of the free-space chain. Every chain walk is bounded by the file's
// block count and ends at a loop, a foreign block or a number outside the
// file; a broken chain is repaired at binding (see InitData).
#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/locks/lock_pair.h"
#include "core/maps/map_ptr.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/transaction/table_lock.h"

namespace trelun {

class IStampSource;
struct CacheBlockGuard;
class CBufferCacheManage;

// Pins a block of the table's file in the cache for a lock request: 0, or
// the load's code.
using TableBlockPin = std::function<int32_t(SessionTransaction*, CacheBlockGuard&, uint32_t)>;

// What a manager is bound to: the file's header in the cache, its two maps
// (owned by the file), its lock, the table's directory entry, a source of
// fresh stamps for repairs, and the note that the header chain changed.
struct TableManageBinding {
  std::byte* file_header = nullptr;
  CMapPtr* map_blocks = nullptr;  // Map block number -> FileMapBlock
  CMapPtr* blocks = nullptr;      // block number -> CTableBlock
  LockPair* file_lock = nullptr;
  std::byte* entry = nullptr;     // the table's TableObjectEntry
  IStampSource* stamps = nullptr;
  std::function<void()> header_work;
  CBufferCacheManage* cache = nullptr;  // for the pins of lock requests
  TableBlockPin pin;
  bool rebuild = false;
};

// Object kinds whose chains are cut at a bad link but never rebuilt.
inline constexpr uint8_t kGraphNodeKind = 2;
inline constexpr uint8_t kRelationCompanionKind = 3;

// Buckets of a manager's block map for `count` blocks: 8192 below 4096,
// (3 x count / 8192) x 4096 (at least 8) up to 2^26 - 1, else count.
uint32_t TableBlockMapBuckets(int64_t count);

class CTableManage final : public CTableLockManage {
 public:
  CTableManage(TableLockView view, TableLockServices services);
  ~CTableManage() override;

  // Binds the manager and builds its list from the entry's chains: 0, or
  // after a rebuild 1 / 4 when the Map blocks cannot be walked again.
  // Broken chains are logged and repaired; the manager still binds.
  [[nodiscard]] int32_t InitData(const TableManageBinding& binding);

  // The share lock of a block: the counter in its object, mirrored into
  // the header's ShareLockCount (255 when it exceeds 255).
  static void GrantShareLock(CTableBlock& block);
  static void ReleaseShareLock(CTableBlock& block);

  void Release() override;
  // ---- Block locks (types of block_lock_wait.h) ----
  // Slot 2: pins the block while the lock is granted or waited for: 0, 4
  // for a block the table does not hold, 27, 18, or the pin's or the
  // wait's code.
  [[nodiscard]] int32_t LockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number,
                                  uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop, uint8_t type,
                                  LockWaiter* waiter, uint8_t* waited) override;
  // The block given by its header: as slot 2.
  [[nodiscard]] int32_t LockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header,
                                        uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                        uint8_t type, LockWaiter* waiter, uint8_t* waited) override;
  // Slot 4: a share lock less, or the statement's mutex or merge lock
  // released; the block's queue woken and the statement's cell marked.
  void UnlockBlock(CExecuteContext* context, CBsonCellList* list, int64_t block_number, uint8_t type,
                   CLockQueueManage* queues) override;
  void UnlockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header, uint8_t type,
                         CLockQueueManage* queues) override;
  // One attempt: 0 granted, 27 refused, 4 without a statement head, or the
  // statement list's code. Share locks are never refused for their count.
  [[nodiscard]] int32_t SetBlockLockStatus(CExecuteContext& context, CBsonCellList* list, CTableBlock& block,
                                           uint8_t type);
  // Notes on the session that it waits for the block's lock.
  void RecordBlockWait(CExecuteContext& context, const CTableBlock& block, uint8_t type);
  // The statement's mode 2 or 4 lock of the block, as its image shows it.
  static bool HeldAloneBy(const CTableBlock& block, int64_t stamp);
  // The insert slots of the table (its table-lock holder table), null for
  // a table without a catalogue object.
  TableTransSlot* insert_slots() const;
  // Where the next search of the free-space chain starts, 0 at its head
  // (guarded by the file lock).
  uint32_t free_space_hint() const { return free_space_hint_; }
  void set_free_space_hint(uint32_t block_number) { free_space_hint_ = block_number; }

  void ClearBlockList() override;
  void UpdateObjectCounters(CExecuteContext* context, int64_t add, int64_t subtract) override;
  // 8 for a block the manager does not list; else as UnlinkBlock, and the
  // block is counted out.
  [[nodiscard]] int32_t RemoveBlock(CExecuteContext* context, CBaseBlock* block) override;
  // 8 unknown, 32 a block heading neither chain, 4 a missing Map entry.
  [[nodiscard]] int32_t UnlinkBlock(CExecuteContext* context, int64_t block_number) override;
  [[nodiscard]] int32_t MoveBlock(CExecuteContext* context, int64_t block_number, bool to_full,
                                  bool at_head) override;
  // The block number stands in the map-entry argument of the interface.
  [[nodiscard]] int32_t AddBlock(CExecuteContext* context, int64_t block_number, bool empty_chain) override;
  [[nodiscard]] int32_t GetAllocatedSize(int64_t* total) override;
  // The memory-table node forms: the cached list's nodes are TableBlockNode.
  BlockListNode* GetFirstBlock() override { return nullptr; }
  BlockListNode* FindBlock(int64_t) override { return nullptr; }
  bool HasBlock(int64_t block_number, int32_t chain) override;
  uint8_t* GetObjectEntry() override { return reinterpret_cast<uint8_t*>(entry_); }
  int64_t GetBlockCount() override { return block_count_; }
  [[nodiscard]] int32_t GetBlockUsage(int64_t* blocks, int64_t* bytes) override;
  [[nodiscard]] int32_t GetFirstDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*,
                                       CBaseBlock**) override {
    return kBadArgument;
  }
  [[nodiscard]] int32_t GetNextDataID(CExecuteContext*, IVirtualMemoryFile*, int64_t*, int64_t*, CBaseBlock**,
                                      BlockListNode**) override {
    return kBadArgument;
  }

  // The cached list.
  TableBlockNode* FirstNode() const { return head_; }
  TableBlockNode* FindNode(uint32_t block_number) const;
  TableBlockNode* insert_cursor() const { return cursor_; }
  int64_t total_size() const { return total_size_; }
  uint32_t BlockMapBuckets() const { return nodes_.BucketCount(); }
  int32_t object_id() const { return object_id_; }
  uint8_t object_kind() const { return object_kind_; }
  std::byte* entry() const { return entry_; }
  // The table's blocks by ascending number, for the file's recycling.
  template <typename Visit>
  void VisitBlocks(Visit&& visit) const;

 private:
  struct Walk;
  std::byte* MapEntryOf(uint32_t block_number) const;
  std::byte* MapBlockOf(uint32_t block_number) const;
  CTableBlock* BlockObject(uint32_t block_number) const;
  uint32_t FileBlockBound() const;
  void WalkChain(uint32_t head, uint8_t mark, Walk* walk);
  void LinkFront(TableBlockNode& node);
  void LinkBack(TableBlockNode& node);
  int32_t Rebuild(int64_t* stamp);
  int32_t RequeueUnreached(int64_t stamp);
  void CutChainAt(uint32_t last_good, bool free_chain, int64_t stamp);
  int32_t BuildNodeMap();
  void SortByNumber();
  // Chain edits, under the file lock.
  int32_t Unlink(TableBlockNode& node);
  int32_t PushFull(TableBlockNode& node);
  int32_t PushFree(TableBlockNode& node);
  int32_t AppendFree(TableBlockNode& node);
  void MarkChanged(int64_t stamp, uint32_t block_number);
  // Block locks.
  void ReleaseBlockLocks(CExecuteContext* context, CBsonCellList* list, CLockQueueManage* queues) override;
  int32_t NoteCell(CBsonCellList* list, CTableBlock& block, bool share);
  bool Ended(CExecuteContext& context, int64_t stamp, bool report);
  uint8_t FileNumber() const;
  void MarkHeaderChanged(int64_t stamp);
  int32_t EditUnderLock(CExecuteContext* context, TableBlockNode& node, bool to_full, bool at_head);

  TableLockServices services_;
  int32_t object_id_ = 0;
  uint8_t object_kind_ = 0;
  int64_t block_count_ = 0;
  int64_t total_size_ = 0;
  TableBlockNode* head_ = nullptr;
  TableBlockNode* tail_ = nullptr;
  TableBlockNode* cursor_ = nullptr;
  std::byte* header_ = nullptr;
  std::byte* entry_ = nullptr;
  LockPair* file_lock_ = nullptr;
  CMapPtr* map_blocks_ = nullptr;
  CMapPtr* blocks_ = nullptr;
  IStampSource* stamps_ = nullptr;
  std::function<void()> header_work_;
  CBufferCacheManage* cache_ = nullptr;
  TableBlockPin pin_;
  uint32_t free_space_hint_ = 0;
  CMapPtr nodes_;
};

template <typename Visit>
void CTableManage::VisitBlocks(Visit&& visit) const {
  for (TableBlockNode* node = head_; node != nullptr; node = node->next) visit(*node);
}

}  // namespace trelun
