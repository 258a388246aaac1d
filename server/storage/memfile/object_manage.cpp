/*
 * Keeps a table's blocks in two forms: the full and empty chains, linked by entry offsets inside
 * the file image, and a node list in process memory with a map from block number to node. InitData
 * builds the list and map from the chains. Later changes to the chains run under the file lock,
 * and moving a block between chains leaves the list order alone, so a scan over the list keeps its
 * place. Block locks live in the block headers, change under the object lock and are noted in the
 * caller's cell list, from which ReleaseBlockLocks undoes them.
 */
#include "server/storage/memfile/object_manage.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_data_id.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/transaction/block_list_removal.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/transaction_clock.h"
#include "server/system/timestamps/transaction_hooks.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {

namespace {

constexpr uint8_t kBlockWaitKind = 3;
// The share count is one byte; one more lock would wrap it to 0 and make the block look unshared.
constexpr uint8_t kMostShares = 255;
constexpr uint8_t kNoBlockLock = 0;

CoreSessionContext* CoreOf(SessionTransaction* session) { return session == nullptr ? nullptr : session->core; }

uint8_t* Header(BlockHeader* block) { return reinterpret_cast<uint8_t*>(block); }

void SetDirty(uint8_t* block) { BLOCK_STORE(block, BlockHeader, Dirty, uint8_t{1}); }

// Callers hold the object lock and have already settled that the former owner, if any, no longer
// counts.
void Take(uint8_t* block, uint8_t type, int64_t stamp) {
  SetDirty(block);
  BLOCK_STORE(block, BlockHeader, BlockLockOwner, stamp);
  BLOCK_STORE(block, BlockHeader, BlockLockMode, type);
}

// The block-queue id of a block.
int64_t BlockQueueId(const uint8_t* block) { return BLOCK_LOAD(block, BlockHeader, BlockNumber); }

constexpr const char* kUnlockName = "CObjectManage::UnLockObject";

}  // namespace

CObjectManage::CObjectManage(TableLockView view, TableLockServices services)
    : CTableLockManage(view, services), services_(services) {}

CObjectManage::~CObjectManage() { ClearBlockList(); }

// Offset 0 means no entry. The upper bound leaves room for a whole entry, so a damaged offset
// cannot lead to a read beyond the mapping.
BlockMapEntry* CObjectManage::MapEntry(int64_t offset) const {
  if (base_ == nullptr || offset <= 0 || offset > size_ - static_cast<int64_t>(sizeof(BlockMapEntry))) return nullptr;
  return reinterpret_cast<BlockMapEntry*>(base_ + offset);
}

// Goes from node to map entry to block and checks both offsets. Only the block header is known to
// lie inside the mapping; the block's full length is not checked here.
uint8_t* CObjectManage::BlockOf(const BlockListNode& node) const {
  const BlockMapEntry* entry = MapEntry(node.map_entry);
  if (entry == nullptr) return nullptr;
  const int64_t offset = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(entry), BlockMapEntry, block_offset);
  if (offset <= 0 || offset > size_ - kRowBlockHeaderSize) return nullptr;
  return base_ + offset;
}

// The range is checked before the cast, which would otherwise cut 4294967297 down to 1 and find
// the wrong block.
BlockListNode* CObjectManage::FindBlock(int64_t block_number) {
  if (block_number <= 0 || block_number > UINT32_MAX) return nullptr;
  return static_cast<BlockListNode*>(blocks_.Find(static_cast<uint32_t>(block_number)));
}

BlockListNode* CObjectManage::NodeOfEntry(int64_t offset) {
  const BlockMapEntry* entry = MapEntry(offset);
  if (entry == nullptr) return nullptr;
  return FindBlock(LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(entry), BlockMapEntry, block_number));
}

// The new node is in the map and counted, but not yet in the list: the caller links it. Null means
// that memory ran short or the map refused the number.
BlockListNode* CObjectManage::NewNode(uint32_t block_number, int64_t map_entry) {
  auto* node = new (std::nothrow) BlockListNode{nullptr, block_number, map_entry, 0};
  if (node == nullptr) return nullptr;
  if (const int32_t rc = blocks_.Insert(block_number, node); rc != map_result::kOk && rc != map_result::kKeyPresent) {
    delete node;
    return nullptr;
  }
  ++node_count_;
  return node;
}

// Follows one stored chain and makes a node for each entry that has a block. An error leaves the
// nodes made so far in place, and ClearBlockList frees them.
int32_t CObjectManage::WalkChain(int64_t head, bool to_front) {
  const int64_t most = size_ / static_cast<int64_t>(sizeof(BlockMapEntry));
  int64_t previous = 0;
  int64_t steps = 0;
  for (int64_t at = head; at != 0; at = LAYOUT_LOAD(base_ + at, BlockMapEntry, next)) {
    // More steps than entries could fit into the image prove a loop, which the lookup by number
    // misses when the looping entries have no block.
    if (MapEntry(at) == nullptr || ++steps > most) return kDataBlockChainBroken;
    const uint8_t* entry = base_ + at;
    if (LAYOUT_LOAD(entry, BlockMapEntry, block_offset) != 0) {
      const auto number = static_cast<uint32_t>(LAYOUT_LOAD(entry, BlockMapEntry, block_number));
      // A block met twice: the chains loop or cross.
      if (FindBlock(number) != nullptr) return kDataBlockChainBroken;
      BlockListNode* node = NewNode(number, at);
      if (node == nullptr) return kOutOfMemory;
      node->previous_entry = previous;
      if (to_front) {
        node->next = head_;
        head_ = node;
        if (tail_ == nullptr) tail_ = node;
      } else {
        (tail_ != nullptr ? tail_->next : head_) = node;
        tail_ = node;
        // After the walk this is the last node of the empty chain, the place where AppendEmpty
        // attaches.
        cursor_ = node;
      }
    }
    // An entry without a block gets no node but still counts as the predecessor, because the
    // stored chain runs through it and Unlink must patch its link.
    previous = at;
  }
  return kOk;
}

// Walks the full chain to the front and then the empty chain to the back. Full blocks A, B and
// empty blocks C, D give the list B, A, C, D with cursor_ at D. The pointers are kept, so the
// mapping, entry and lock must outlive this object or the next InitData.
int32_t CObjectManage::InitData(uint8_t* base, int64_t size, ObjectDirectoryEntry* entry, LockPair* file_lock,
                                uint8_t file_number) {
  ClearBlockList();
  base_ = base;
  size_ = size;
  entry_ = entry;
  file_lock_ = file_lock;
  file_number_ = file_number;
  if (int32_t rc = blocks_.Init(8); rc != map_result::kOk) return kOutOfMemory;
  const auto* e = reinterpret_cast<const uint8_t*>(entry);
  if (int32_t rc = WalkChain(LAYOUT_LOAD(e, ObjectDirectoryEntry, full_chain), true); rc != kOk) return rc;
  return WalkChain(LAYOUT_LOAD(e, ObjectDirectoryEntry, empty_chain), false);
}

void CObjectManage::Release() { ClearBlockList(); }

void CObjectManage::ClearBlockList() {
  // The map keeps its table: a list emptied by TRUNCATE takes blocks again
  // (a map without one would refuse every insert, and no block taken after
  // the TRUNCATE could be found by its number).
  blocks_.Clear();
  for (BlockListNode* node = head_; node != nullptr;) {
    BlockListNode* next = node->next;
    delete node;
    node = next;
  }
  // Removed nodes are freed only here, so no reader may still be standing on a node when the list
  // is cleared.
  for (BlockListNode* node : removed_) delete node;
  removed_.clear();
  head_ = tail_ = cursor_ = nullptr;
  node_count_ = 0;
  next_candidate_ = 0;
}

// Tells whether a lock owner's transaction is over, so that its lock may be passed over. Without a
// timestamp service the answer is false, which leaves the lock in force.
bool CObjectManage::Ended(CExecuteContext& context, int64_t stamp, bool report) {
  if (services_.stamps == nullptr) return false;
  return CheckTimestampVisible(*services_.stamps, context.session, stamp, report) == 1;
}

// Finds or appends the block's cell, so a block locked repeatedly by one statement keeps a single
// cell. Without a list there is nothing to record, and the lock has to be released by a direct
// unlock.
int32_t CObjectManage::NoteCell(CBsonCellList* list, const uint8_t* block, bool share) {
  if (list == nullptr) return kOk;
  const uint32_t number = BLOCK_LOAD(block, BlockHeader, BlockNumber);
  uint8_t* cell = nullptr;
  if (int32_t rc = list->FindKey(number, &cell); rc != kOk) {
    Trace("CObjectManage::SetBlockLockStatus", 0, 128001001,
          LocalText("锁定块失败，错误码：%d", "Lock block failed, error code :%d"), rc);
    return rc;
  }
  if (cell == nullptr) {
    if (int32_t rc = list->Append(&cell); rc != kOk) {
      Trace("CObjectManage::SetBlockLockStatus", 0, 128001002,
            LocalText("锁定块失败，错误码：%d", "Lock block failed, error code :%d"), rc);
      return rc;
    }
    if (cell == nullptr) {
      Trace("CObjectManage::SetBlockLockStatus", 0, 128001003,
            LocalText("锁定块失败，错误码：%d", "Lock block failed, error code :%d"), 2);
      return kNullArgument;
    }
  }
  // The flag is only ever set here: noting a mutex on the same cell later does not wipe out the
  // share that must still be given back.
  if (share) LAYOUT_STORE(cell, BlockLockCell, share_flag, uint8_t{1});
  LAYOUT_STORE(cell, BlockLockCell, block_number, number);
  LAYOUT_STORE(cell, BlockLockCell, round, static_cast<uint8_t>(BLOCK_LOAD(block, BlockHeader, BlockRound)));
  return kOk;
}

// Makes one attempt and does not wait; kLockWaitTimeout means refused for now. A running owner's
// merge lock shuts out all others. Shares and a mutex can stand side by side, while a merge needs
// a block without shares and without a live mutex.
int32_t CObjectManage::SetBlockLockStatus(CExecuteContext& context, CBsonCellList* list, BlockHeader* header,
                                          uint8_t type) {
  if (context.statement_head == nullptr) return kNullArgument;
  uint8_t* block = Header(header);
  {
    CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context.session));
    const uint8_t mode = BLOCK_LOAD(block, BlockHeader, BlockLockMode);
    const int64_t owner = BLOCK_LOAD(block, BlockHeader, BlockLockOwner);
    const uint8_t shares = BLOCK_LOAD(block, BlockHeader, ShareLockCount);
    if (mode == kBlockLockMerge) {
      if (owner == context.stamp) {
        if (type != kBlockLockShare) return kOk;
        if (shares == kMostShares) return kLockWaitTimeout;
        BLOCK_STORE(block, BlockHeader, ShareLockCount, static_cast<uint8_t>(shares + 1));
        SetDirty(block);
        return kOk;
      }
      if (!Ended(context, owner, true)) return kLockWaitTimeout;
      // The merge owner has ended without clearing its lock. The mode is reset and the request
      // then goes through the ordinary rules below.
      BLOCK_STORE(block, BlockHeader, BlockLockMode, kNoBlockLock);
    }
    // The mode is read again, since the step above may just have cleared it.
    const bool mutex_held = BLOCK_LOAD(block, BlockHeader, BlockLockMode) == kBlockLockMutex;
    switch (type) {
      case kBlockLockShare:
        if (shares == kMostShares) return kLockWaitTimeout;
        BLOCK_STORE(block, BlockHeader, ShareLockCount, static_cast<uint8_t>(shares + 1));
        break;
      case kBlockLockMutex:
        // A mutex left by an ended transaction is taken over, and the holder itself may ask again.
        // Shares are not looked at.
        if (mutex_held && owner != 0 && owner != context.stamp && !Ended(context, owner, false)) {
          return kLockWaitTimeout;
        }
        Take(block, type, context.stamp);
        break;
      case kBlockLockMerge:
        // The mutex holder itself is refused too: it would compact a block
        // it is still filling.
        if (shares != 0) return kLockWaitTimeout;
        if (mutex_held && (owner == context.stamp || !Ended(context, owner, false))) return kLockWaitTimeout;
        Take(block, type, context.stamp);
        break;
      default:
        break;
    }
  }
  // The cell is written after the object lock is given up, since the list belongs to the caller
  // and not to the block.
  return NoteCell(list, block, type == kBlockLockShare);
}

// Publishes what the session is waiting for, for other threads to read. It changes no lock.
void CObjectManage::RecordBlockWait(CExecuteContext& context, const uint8_t* block, uint8_t type) {
  if (context.session == nullptr) return;
  LockWaitFields& wait = context.session->lock_wait;
  wait.blocking_stamp.store(BLOCK_LOAD(block, BlockHeader, BlockLockOwner), std::memory_order_relaxed);
  if (services_.clock != nullptr) wait.wait_start.store(services_.clock->FileTime(), std::memory_order_relaxed);
  wait.lock_kind.store(kBlockWaitKind, std::memory_order_relaxed);
  wait.lock_mode.store(type, std::memory_order_relaxed);
  // Stored last and with release order, so a reader that loads this id with acquire order also
  // sees the fields above. Block 5 in file 2 gives (5 << 32) + (2 << 24) = 21508390912.
  wait.waited_lock_id.store((BlockQueueId(block) << 32) + (static_cast<int64_t>(file_number_) << 24),
                            std::memory_order_release);
}

namespace {

// One try of a memory block's lock, for the shared wait.
class MemoryBlockAttempt final : public IBlockLockAttempt {
 public:
  MemoryBlockAttempt(CObjectManage& manager, CExecuteContext& context, CBsonCellList* list, BlockHeader* header,
                     uint8_t type)
      : manager_(manager), context_(context), list_(list), header_(header), type_(type) {}
  // Each try goes through the full rules again, because owner and shares may have changed during
  // the wait.
  int32_t TryGrant() override { return manager_.SetBlockLockStatus(context_, list_, header_, type_); }
  int64_t Holder() const override { return BLOCK_LOAD(Header(header_), BlockHeader, BlockLockOwner); }
  void RecordWait() override { manager_.RecordBlockWait(context_, Header(header_), type_); }

 private:
  CObjectManage& manager_;
  CExecuteContext& context_;
  CBsonCellList* list_;
  BlockHeader* header_;
  uint8_t type_;
};

}  // namespace

// Supplies the grant attempt and the queue key; the waiting itself is done by WaitBlockLock. The
// attempt lives on this stack frame, so it must not be used after the call returns.
int32_t CObjectManage::LockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header,
                                       uint32_t wait_ms, CLockQueueManage* queues, const StopFlag* stop,
                                       uint8_t type, LockWaiter* waiter, uint8_t* waited) {
  if (context == nullptr || header == nullptr) return kNullArgument;
  MemoryBlockAttempt attempt(*this, *context, list, header, type);
  const BlockLockWaitRequest request{context,      queues, stop, waiter, file_number_, BlockQueueId(Header(header)),
                                     wait_ms,      type};
  return WaitBlockLock(request, services_, attempt, waited);
}

// Gives back one lock of the given type. A mutex or merge lock is cleared only if this transaction
// owns it, so a late call cannot drop a successor's lock. The owner field keeps its old stamp; the
// mode alone says whether the lock is held.
void CObjectManage::UnlockObjectBlock(CExecuteContext* context, CBsonCellList* list, BlockHeader* header,
                                      uint8_t type, CLockQueueManage* queues) {
  if (header == nullptr) return;
  uint8_t* block = Header(header);
  if (context != nullptr && context->session != nullptr) {
    CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context->session));
    if (type == kBlockLockShare) {
      const uint8_t shares = BLOCK_LOAD(block, BlockHeader, ShareLockCount);
      // A count of 0 is left alone, as subtracting would wrap it to 255.
      if (shares != 0) BLOCK_STORE(block, BlockHeader, ShareLockCount, static_cast<uint8_t>(shares - 1));
    } else if ((type == kBlockLockMutex || type == kBlockLockMerge) &&
               BLOCK_LOAD(block, BlockHeader, BlockLockOwner) == context->stamp) {
      BLOCK_STORE(block, BlockHeader, BlockLockMode, kNoBlockLock);
    }
  }
  if (list == nullptr) return;
  if (queues != nullptr) queues->WakeQueue(file_number_, BlockQueueId(block));
  uint8_t* cell = nullptr;
  if (list->FindKey(BLOCK_LOAD(block, BlockHeader, BlockNumber), &cell) == kOk && cell != nullptr) {
    // The cell stays in the list and is only marked, which keeps the record of the block that was
    // locked.
    LAYOUT_STORE(cell, BlockLockCell, released_flag, uint8_t{1});
  }
}

// Undoes the locks noted in the list in two passes: first the block headers under one hold of the
// object lock, then the cells and the wait queues. Waiters are thus woken when the locks are
// already free. Context and list must not be null.
void CObjectManage::ReleaseBlockLocks(CExecuteContext* context, CBsonCellList* list, CLockQueueManage* queues) {
  {
    CSessionCriticalPtr guard(GetObjectLock(), CoreOf(context->session));
    VisitHeldCells(*list, kUnlockName, 128002001, [&](uint8_t* cell, uint32_t number) {
      BlockListNode* node = FindBlock(number);
      uint8_t* block = node != nullptr ? BlockOf(*node) : nullptr;
      // A block that has left the table has no node any more, so there is no header to reset.
      if (block == nullptr) return;
      if (BLOCK_LOAD(block, BlockHeader, BlockLockOwner) == context->stamp) {
        BLOCK_STORE(block, BlockHeader, BlockLockMode, kNoBlockLock);
      }
      const uint8_t shares = BLOCK_LOAD(block, BlockHeader, ShareLockCount);
      // One cell can stand for both an exclusive lock and a share, so the share is given back
      // independently of the owner test above.
      if (LAYOUT_LOAD(cell, BlockLockCell, share_flag) != 0 && shares != 0) {
        BLOCK_STORE(block, BlockHeader, ShareLockCount, static_cast<uint8_t>(shares - 1));
      }
    });
  }
  ClearHeldCells(*list, queues, file_number_, kUnlockName, 128002002);
}

void CObjectManage::SetChainClass(const BlockListNode& node, uint8_t chain_class) {
  if (uint8_t* block = BlockOf(node)) BLOCK_STORE(block, BlockHeader, BlockClass, chain_class);
}

// Takes the node's entry out of its stored chain and resets its links; the node stays in the list
// and the map. Callers hold the file lock.
int32_t CObjectManage::Unlink(BlockListNode& node) {
  BlockMapEntry* own = MapEntry(node.map_entry);
  if (own == nullptr || entry_ == nullptr) return kDataBlockNotInChain;
  auto* e = reinterpret_cast<uint8_t*>(entry_);
  auto* own_bytes = reinterpret_cast<uint8_t*>(own);
  const int64_t successor = LAYOUT_LOAD(own_bytes, BlockMapEntry, next);
  // Without a predecessor the entry must be the head of one of the two chains. If it is neither,
  // it is on no chain and nothing is changed.
  if (node.previous_entry == 0) {
    if (LAYOUT_LOAD(e, ObjectDirectoryEntry, empty_chain) == node.map_entry) {
      LAYOUT_STORE(e, ObjectDirectoryEntry, empty_chain, successor);
      // The empty chain has lost its only entry, so it no longer has a last node.
      if (successor == 0) cursor_ = nullptr;
    } else if (LAYOUT_LOAD(e, ObjectDirectoryEntry, full_chain) == node.map_entry) {
      LAYOUT_STORE(e, ObjectDirectoryEntry, full_chain, successor);
    } else {
      return kDataBlockNotInChain;
    }
  } else {
    BlockMapEntry* previous = MapEntry(node.previous_entry);
    if (previous == nullptr) return kDataBlockNotInChain;
    LAYOUT_STORE(reinterpret_cast<uint8_t*>(previous), BlockMapEntry, next, successor);
    // The last node of the empty chain is leaving, and its predecessor takes over as the place to
    // append.
    if (cursor_ == &node) {
      BlockListNode* before = NodeOfEntry(node.previous_entry);
      if (before == nullptr) return kDataBlockNumberNotFound;
      cursor_ = before;
    }
  }
  if (successor != 0) {
    BlockListNode* after = NodeOfEntry(successor);
    if (after == nullptr) return kDataBlockNumberNotFound;
    after->previous_entry = node.previous_entry;
  }
  // The push methods rely on these zeros: a new head must have no predecessor, and an appended
  // entry must end the chain.
  node.previous_entry = 0;
  LAYOUT_STORE(own_bytes, BlockMapEntry, next, int64_t{0});
  return kOk;
}

// Expects a node that is on no chain, either new or just unlinked. The former head is found first,
// so a missing node leaves the stored chain unchanged.
int32_t CObjectManage::PushFull(BlockListNode& node) {
  auto* e = reinterpret_cast<uint8_t*>(entry_);
  const int64_t head = LAYOUT_LOAD(e, ObjectDirectoryEntry, full_chain);
  if (head != 0) {
    BlockListNode* former = NodeOfEntry(head);
    if (former == nullptr) return kDataBlockNumberNotFound;
    former->previous_entry = node.map_entry;
  }
  LAYOUT_STORE(reinterpret_cast<uint8_t*>(MapEntry(node.map_entry)), BlockMapEntry, next, head);
  LAYOUT_STORE(e, ObjectDirectoryEntry, full_chain, node.map_entry);
  SetChainClass(node, static_cast<uint8_t>(BlockChainClass::kFullBlocks));
  return kOk;
}

int32_t CObjectManage::PushEmpty(BlockListNode& node) {
  auto* e = reinterpret_cast<uint8_t*>(entry_);
  const int64_t head = LAYOUT_LOAD(e, ObjectDirectoryEntry, empty_chain);
  if (head != 0) {
    BlockListNode* former = NodeOfEntry(head);
    if (former == nullptr) return kDataBlockNumberNotFound;
    former->previous_entry = node.map_entry;
  }
  LAYOUT_STORE(reinterpret_cast<uint8_t*>(MapEntry(node.map_entry)), BlockMapEntry, next, head);
  LAYOUT_STORE(e, ObjectDirectoryEntry, empty_chain, node.map_entry);
  // The chain was empty, so its new head is also its last node. Otherwise the last node stays the
  // same.
  if (cursor_ == nullptr) cursor_ = &node;
  SetChainClass(node, static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
  return kOk;
}

// Puts the block behind all others of the empty chain, where it is reached last. An empty chain
// has no last node to attach to, so that case goes to PushEmpty.
int32_t CObjectManage::AppendEmpty(BlockListNode& node) {
  auto* e = reinterpret_cast<uint8_t*>(entry_);
  if (LAYOUT_LOAD(e, ObjectDirectoryEntry, empty_chain) == 0) return PushEmpty(node);
  if (cursor_ == nullptr) return kNullArgument;
  LAYOUT_STORE(reinterpret_cast<uint8_t*>(MapEntry(cursor_->map_entry)), BlockMapEntry, next, node.map_entry);
  node.previous_entry = cursor_->map_entry;
  cursor_ = &node;
  SetChainClass(node, static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
  return kOk;
}

// Changes only the stored chains and the block's class. at_head matters for the empty chain alone,
// as the full chain takes blocks at its head in either case.
int32_t CObjectManage::MoveBlock(CExecuteContext* context, int64_t block_number, bool to_full, bool at_head) {
  BlockListNode* node = FindBlock(block_number);
  if (node == nullptr || file_lock_ == nullptr) return kDataBlockNumberNotFound;
  CSessionCriticalPtr guard(*file_lock_, context != nullptr ? CoreOf(context->session) : nullptr);
  if (int32_t rc = Unlink(*node); rc != kOk) return rc;
  if (to_full) return PushFull(*node);
  return at_head ? PushEmpty(*node) : AppendEmpty(*node);
}

// Brings in a block by the offset of its map entry. A number the table already knows is moved to
// the chosen chain; a new one gets a node at the list's tail, where a scan in progress can still
// reach it.
int32_t CObjectManage::AddBlock(CExecuteContext* context, int64_t map_entry_offset, bool empty_chain) {
  BlockMapEntry* map = MapEntry(map_entry_offset);
  if (map == nullptr || file_lock_ == nullptr) return kBadArgument;
  const int32_t number = LAYOUT_LOAD(reinterpret_cast<uint8_t*>(map), BlockMapEntry, block_number);
  if (number == 0) return kBadArgument;
  CSessionCriticalPtr guard(*file_lock_, context != nullptr ? CoreOf(context->session) : nullptr);
  BlockListNode* node = FindBlock(number);
  if (node != nullptr) {
    if (int32_t rc = Unlink(*node); rc != kOk) return rc;
  } else {
    node = NewNode(static_cast<uint32_t>(number), map_entry_offset);
    if (node == nullptr) return kOutOfMemory;
    (tail_ != nullptr ? tail_->next : head_) = node;
    tail_ = node;
  }
  return empty_chain ? PushEmpty(*node) : PushFull(*node);
}

// The block leaves its chain but stays in the list and the map, so FindBlock and scans still meet
// it. RemoveBlock is the method that takes it away entirely.
int32_t CObjectManage::UnlinkBlock(CExecuteContext* context, int64_t block_number) {
  BlockListNode* node = FindBlock(block_number);
  if (node == nullptr || file_lock_ == nullptr) return kDataBlockNumberNotFound;
  CSessionCriticalPtr guard(*file_lock_, context != nullptr ? CoreOf(context->session) : nullptr);
  return Unlink(*node);
}

int32_t CObjectManage::RemoveBlock(CExecuteContext* context, CBaseBlock* block) {
  if (block == nullptr) return kDataBlockNumberNotFound;
  BlockListNode* node = FindBlock(block->GetBlockNumber());
  if (node == nullptr || file_lock_ == nullptr) return kDataBlockNumberNotFound;
  CSessionCriticalPtr guard(*file_lock_, context != nullptr ? CoreOf(context->session) : nullptr);
  try {
    // Room is reserved before anything changes, so the push_back at the end cannot throw with the
    // block already off its chain.
    removed_.reserve(removed_.size() + 1);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (int32_t rc = Unlink(*node); rc != kOk) return rc;
  // Off the list too; its own link stays, for a reader standing on it.
  TakeOffBlockList(head_, tail_, node);
  (void)blocks_.Remove(node->block_number);  // present: found above
  --node_count_;
  // Kept and not deleted, since a scan may hold this node in its cursor and read its next link
  // later.
  removed_.push_back(node);
  return kOk;
}

// Both counts go in with one store under the counter lock: 10 rows with 3 added and 1 subtracted
// become 12. Without the lock two sessions could read the same old value and lose a change.
void CObjectManage::UpdateObjectCounters(CExecuteContext* context, int64_t add, int64_t subtract) {
  if (entry_ == nullptr) return;
  auto* e = reinterpret_cast<uint8_t*>(entry_);
  CSessionCriticalPtr guard(CounterLock(), context != nullptr ? CoreOf(context->session) : nullptr);
  LAYOUT_STORE(e, ObjectDirectoryEntry, row_counter, LAYOUT_LOAD(e, ObjectDirectoryEntry, row_counter) + add - subtract);
  // Without a context there is no stamp to record, and only the counter and the changed mark are
  // updated.
  if (context != nullptr) RaiseSharedStamp(e + offsetof(ObjectDirectoryEntry, newest_change), context->stamp);
  AtomicFieldStore<uint8_t>(e, offsetof(ObjectDirectoryEntry, changed), 1);
}

int32_t CObjectManage::GetAllocatedSize(int64_t* total) {
  *total = 0;
  for (BlockListNode* node = head_; node != nullptr; node = node->next) {
    // A node whose entry leads to no valid block adds nothing to the sum.
    if (const uint8_t* block = BlockOf(*node)) *total += BLOCK_LOAD(block, BlockHeader, BlockSize);
  }
  return kOk;
}

int32_t CObjectManage::GetBlockUsage(int64_t* blocks, int64_t* bytes) {
  *blocks = 0;
  *bytes = 0;
  for (BlockListNode* node = head_; node != nullptr; node = node->next) {
    // The node counts even if its block cannot be reached, so the number of blocks can exceed
    // those that make up the bytes.
    ++*blocks;
    if (const uint8_t* block = BlockOf(*node)) *bytes += BLOCK_LOAD(block, BlockHeader, BlockSize);
  }
  return kOk;
}

// With chain 0 membership in the table is enough; another value must equal the class in the
// block's header.
bool CObjectManage::HasBlock(int64_t block_number, int32_t chain) {
  BlockListNode* node = FindBlock(block_number);
  if (node == nullptr) return false;
  if (chain == 0) return true;
  const uint8_t* block = BlockOf(*node);
  return block != nullptr && BLOCK_LOAD(block, BlockHeader, BlockClass) == chain;
}

// Starts a walk over record ids that GetNextDataID continues. The caller has to keep *first_block,
// because the start block need not be the first one in the list.
int32_t CObjectManage::GetFirstDataID(CExecuteContext* context, IVirtualMemoryFile* file, int64_t* data_id,
                                      int64_t* first_block, CBaseBlock** block) {
  if (entry_ == nullptr) return kNullArgument;
  const int64_t full = LAYOUT_LOAD(reinterpret_cast<uint8_t*>(entry_), ObjectDirectoryEntry, full_chain);
  BlockListNode* first = full != 0 ? NodeOfEntry(full) : head_;
  *first_block = 0;
  // For a table without blocks the result is kOk with *first_block 0, and *data_id and *block are
  // left as they were.
  if (first == nullptr) return kOk;
  auto* data_file = dynamic_cast<CBaseDataFile*>(file);
  if (data_file == nullptr || context == nullptr || context->statement_head == nullptr) return kNullArgument;
  CMemoryBlock* found = data_file->GetBlock(first->block_number);
  if (found == nullptr) return kNullArgument;
  *block = found;
  *first_block = first->block_number;
  *data_id = MakeDataID(static_cast<int32_t>(first->block_number), 1, file_number_);
  return kOk;
}

// Goes to the next record of the current block, or else to record 1 of the next block in the list.
// It does not test whether the slot holds a row, so an id is no proof of one. At the end *data_id
// is 0 with kOk.
int32_t CObjectManage::GetNextDataID(CExecuteContext*, IVirtualMemoryFile* file, int64_t* data_id,
                                     int64_t* first_block, CBaseBlock** block, BlockListNode** cursor) {
  if (*data_id == 0) return 1;
  if (*block == nullptr) return kNullArgument;
  const DataID next = *data_id + 1;
  if (const uint8_t* image = (*block)->GetImage()) {
    // NextSlotNumber is one past the last slot in use: with 4, records 1 to 3 are handed out.
    if (static_cast<int64_t>(DataIDRecord(next)) <= BLOCK_LOAD(image, BlockHeader, NextSlotNumber) - 1) {
      *data_id = next;
      return kOk;
    }
  }
  BlockListNode* node = *cursor != nullptr ? (*cursor)->next : head_;
  // The walk began in this block out of list order, so it is skipped here to keep its rows from
  // coming up twice.
  if (node != nullptr && node->block_number == *first_block) node = node->next;
  *cursor = node;
  if (node == nullptr) {
    *data_id = 0;
    return kOk;
  }
  auto* data_file = dynamic_cast<CBaseDataFile*>(file);
  CMemoryBlock* found = data_file != nullptr ? data_file->GetBlock(node->block_number) : nullptr;
  if (found == nullptr) return kNullArgument;
  *block = found;
  *data_id = MakeDataID(static_cast<int32_t>(node->block_number), 1, file_number_);
  return kOk;
}

}  // namespace trelun
