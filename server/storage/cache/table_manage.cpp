/*
 * Keeps the blocks of one cached table on two chains, full and free space, whose links live in the
 * file's Map entries, with a list and a number map of nodes in memory beside them. InitData walks
 * both chains, ends a broken one at its last good block, may gather owned blocks no chain reached,
 * and then builds the number map that later edits search. Moves, unlinks and additions edit the
 * chains under the file lock, then stamp and flag the Map blocks and the file header. Nodes belong
 * to the block objects, which must therefore outlive the manager.
 */
#include "server/storage/cache/table_manage.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/cached_file.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/transaction/block_list_removal.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::MapEntry;
using formats::TableObjectEntry;

constexpr const char* kInitLogName = "CTableManage::InitData";

CoreSessionContext* CoreOfContext(CExecuteContext* context) {
  return context != nullptr && context->session != nullptr ? context->session->core : nullptr;
}

void SetChangedByte(std::byte* field) {
  std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(field)).store(1, std::memory_order_release);
}

void MirrorShareCount(CTableBlock& block, int32_t count) {
  uint8_t* image = block.GetImage();
  if (image == nullptr) return;
  BLOCK_STORE(image, BlockHeader, ShareLockCount, static_cast<uint8_t>(std::min(count, 255)));
}

}  // namespace

// Small tables get a fixed 8192 buckets. Up to 2^26 blocks it is one and a half times the count,
// rounded down to a multiple of 4096: 100000 gives 300000 / 8192 = 36, so 147456. Beyond that it
// is one bucket per block.
uint32_t TableBlockMapBuckets(int64_t count) {
  if (count < 4096) return 8192;
  if (count < (int64_t{1} << 26)) return static_cast<uint32_t>(std::max<int64_t>(8, (3 * count / 8192) * 4096));
  return static_cast<uint32_t>(count);
}

// Where a chain walk stopped and what it reached.
struct CTableManage::Walk {
  // Zero means that not even the chain's head could be used, so CutChainAt has to clear the head
  // in the table's entry instead of a link.
  uint32_t last_good = 0;
  bool stopped = false;
  bool needs_cut = false;
  TableBlockNode* previous = nullptr;
};

CTableManage::CTableManage(TableLockView view, TableLockServices services)
    : CTableLockManage(view, services), services_(services) {}

CTableManage::~CTableManage() { ClearBlockList(); }

void CTableManage::Release() { ClearBlockList(); }

std::byte* CTableManage::MapBlockOf(uint32_t block_number) const {
  const int32_t per = header_ ? BYTE_LAYOUT_LOAD(header_, CachedFileHeader, EntriesPerMapBlock) : 0;
  // The entry count comes from the file header and is used to work out a position, so a value
  // outside 1 to kMapEntriesPerBlock finds no Map block at all.
  if (per <= 0 || per > formats::kMapEntriesPerBlock || map_blocks_ == nullptr) return nullptr;
  const formats::MapPlace place = formats::MapPlaceOf(block_number, per);
  if (place.map_number == 0) return nullptr;
  return static_cast<std::byte*>(map_blocks_->Find(place.map_number));
}

std::byte* CTableManage::MapEntryOf(uint32_t block_number) const {
  std::byte* map = MapBlockOf(block_number);
  if (map == nullptr) return nullptr;
  // A Map block was found, so the header exists and its entry count has passed the range check.
  const int32_t per = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, EntriesPerMapBlock);
  return map + formats::kMapEntriesOffset + formats::MapPlaceOf(block_number, per).entry * formats::kCachedMapEntrySize;
}

CTableBlock* CTableManage::BlockObject(uint32_t block_number) const {
  return blocks_ == nullptr ? nullptr : static_cast<CTableBlock*>(blocks_->Find(block_number));
}

uint32_t CTableManage::FileBlockBound() const {
  const int32_t next = header_ ? BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextBlockNumber) : 0;
  // One above the highest number a link may hold. With a next number of 40 and 55 block objects it
  // is 56. WalkChain also uses it to limit its steps.
  return static_cast<uint32_t>(std::max<int64_t>(next, blocks_ ? blocks_->Count() : 0)) + 1;
}

TableBlockNode* CTableManage::FindNode(uint32_t block_number) const {
  return static_cast<TableBlockNode*>(nodes_.Find(block_number));
}

// LinkFront and LinkBack touch only the list in memory; the chains in the Map entries and
// previous_block_number are separate from it.
void CTableManage::LinkFront(TableBlockNode& node) {
  node.next = head_;
  head_ = &node;
  if (tail_ == nullptr) tail_ = &node;
}

void CTableManage::LinkBack(TableBlockNode& node) {
  node.next = nullptr;
  (tail_ != nullptr ? tail_->next : head_) = &node;
  tail_ = &node;
}

// Follows one chain through the Map entries and enters each good block in the list. It stops at
// the first block that fails a check and leaves the last good one in walk. Blocks must arrive
// unmarked: a mark left by an earlier load would stop the walk.
void CTableManage::WalkChain(uint32_t head, uint8_t mark, Walk* walk) {
  const bool full = mark == kOnFullChain;
  const uint32_t bound = FileBlockBound();
  uint32_t number = head;
  for (uint32_t steps = 0; number != 0; ++steps) {
    std::byte* map = MapEntryOf(number);
    CTableBlock* block = map != nullptr ? BlockObject(number) : nullptr;
    // The number is tested against the bound, the Map and the block objects before its entry is
    // read, so a wild link ends the walk instead of being followed.
    if (steps > bound || number >= bound || map == nullptr || block == nullptr) {
      Trace(kInitLogName, full ? kLogBlockNumberChainDoesNotExistWhenFull : kLogBlockNumberChainDoesNotExist,
            static_cast<int32_t>(number));
      walk->stopped = walk->needs_cut = true;
      return;
    }
    // An entry without an owner is accepted; only one that names another table breaks the chain.
    const uint32_t owner = BYTE_LAYOUT_LOAD(map, MapEntry, OwnerTableId);
    if (owner != 0 && owner != static_cast<uint32_t>(object_id_)) {
      Trace(kInitLogName,
            full ? kLogIncorrectBlockNumberDataWatchChainWhenFull : kLogIncorrectBlockNumberDataWatchChain,
            static_cast<int32_t>(number));
      walk->stopped = walk->needs_cut = true;
      return;
    }
    // Marks are set as blocks are linked, so a block met twice shows here. For 3, 8, 5, 8 the
    // second 8 stops the walk and the chain is cut after 5. A block already on the full chain
    // stops the free walk in the same way.
    if (block->state().chain_mark.load(std::memory_order_acquire) != kNotChained) {
      walk->stopped = walk->needs_cut = true;  // the chain loops
      return;
    }
    TableBlockNode& node = block->node();
    node.block_number = number;
    node.map_entry = map;
    node.block = block;
    node.previous_block_number = walk->last_good;
    block->set_object_id(static_cast<uint32_t>(object_id_));
    block->set_object_kind(object_kind_);
    block->state().chain_mark.store(mark, std::memory_order_release);
    ++block_count_;
    total_size_ += BYTE_LAYOUT_LOAD(map, MapEntry, Size);
    // Full blocks go in front and free ones behind, so full 5, 9 and free 2, 4 give the list 9, 5,
    // 2, 4 until SortByNumber orders it.
    if (full) {
      LinkFront(node);
    } else {
      LinkBack(node);
      // The cursor ends on the last block of the free chain, the place where AppendFree adds.
      cursor_ = &node;
    }
    walk->last_good = number;
    number = BYTE_LAYOUT_LOAD(map, MapEntry, NextBlockNumber);
  }
}

// The order matters: cuts come before the rebuild so that no bad link survives, the node map
// before RequeueUnreached because PushFree searches it. binding.entry must not be null. A failure
// returns at once and leaves the blocks linked so far; ClearBlockList resets them.
int32_t CTableManage::InitData(const TableManageBinding& binding) {
  header_ = binding.file_header;
  map_blocks_ = binding.map_blocks;
  blocks_ = binding.blocks;
  file_lock_ = binding.file_lock;
  entry_ = binding.entry;
  stamps_ = binding.stamps;
  header_work_ = binding.header_work;
  cache_ = binding.cache;
  pin_ = binding.pin;
  object_id_ = BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, ObjectId);
  object_kind_ = BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, ObjectKind);
  bool rebuild = binding.rebuild;

  Walk full;
  WalkChain(static_cast<uint32_t>(BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FullChainHead)), kOnFullChain, &full);
  Walk free;
  WalkChain(static_cast<uint32_t>(BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FreeSpaceChainHead)), kOnFreeSpaceChain,
            &free);
  rebuild = rebuild || full.stopped || free.stopped;
  // Tables of these two kinds still have their broken chains cut, but blocks lost that way are not
  // gathered again.
  const bool may_rebuild = object_kind_ != kGraphNodeKind && object_kind_ != kRelationCompanionKind;

  // A chain is always ended at its last good block, so no link of this
  // table leads to a block it does not own or back into itself.
  int64_t stamp = 0;
  if (full.needs_cut || free.needs_cut) {
    // Both cuts share one stamp, as they are one change to the file.
    stamp = stamps_ != nullptr ? stamps_->NewStamp() : 0;
    if (full.needs_cut) CutChainAt(full.last_good, false, stamp);
    if (free.needs_cut) CutChainAt(free.last_good, true, stamp);
  }
  int64_t rebuild_stamp = 0;
  if (rebuild && may_rebuild) {
    if (int32_t rc = Rebuild(&rebuild_stamp); rc != kOk) return rc;
  }
  if (int32_t rc = BuildNodeMap(); rc != kOk) return rc;
  SortByNumber();
  // A stamp other than 0 says that Rebuild linked at least one block that is on no chain yet.
  if (rebuild_stamp != 0) return RequeueUnreached(rebuild_stamp);
  return kOk;
}

// Ends a chain after last_good by clearing that block's link, or the chain's head when no block
// was good. The table's entry is changed in the second case, so the header is marked in both.
void CTableManage::CutChainAt(uint32_t last_good, bool free_chain, int64_t stamp) {
  if (last_good == 0) {
    if (free_chain) {
      BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FreeSpaceChainHead, int32_t{0});
    } else {
      BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FullChainHead, int32_t{0});
    }
  } else if (std::byte* map = MapEntryOf(last_good)) {
    BYTE_LAYOUT_STORE(map, MapEntry, NextBlockNumber, uint32_t{0});
    MarkChanged(stamp, last_good);
  }
  MarkHeaderChanged(stamp);
}

int32_t CTableManage::Rebuild(int64_t* stamp) {
  if (map_blocks_ == nullptr || map_blocks_->Find(1) == nullptr) return kOk;  // no Map block: nothing to rebuild
  // The sums of the walks are dropped, because this pass counts every owned entry again, chained
  // ones included.
  block_count_ = 0;
  total_size_ = 0;
  const uint32_t map_bound = FileBlockBound() / formats::kMapEntriesPerBlock + 2;
  for (uint32_t m = 1; m <= map_bound; ++m) {
    auto* map = static_cast<std::byte*>(map_blocks_->Find(m));
    if (map == nullptr) break;
    if (!formats::BlockHasTag(map, formats::kMapBlockTag)) return kFailed;
    // The used count is read from the file; clamping it keeps the loop inside the Map block.
    const int32_t used = std::clamp(BYTE_LAYOUT_LOAD(map, FileMapBlock, UsedEntries), 0, formats::kMapEntriesPerBlock);
    for (int32_t i = 0; i < used; ++i) {
      std::byte* at = map + formats::kMapEntriesOffset + i * formats::kCachedMapEntrySize;
      const uint32_t number = BYTE_LAYOUT_LOAD(at, MapEntry, BlockNumber);
      if (number == 0 || BYTE_LAYOUT_LOAD(at, MapEntry, OwnerTableId) != static_cast<uint32_t>(object_id_)) continue;
      CTableBlock* block = BlockObject(number);
      if (block == nullptr) continue;
      ++block_count_;
      total_size_ += BYTE_LAYOUT_LOAD(at, MapEntry, Size);
      // A chained block is already in the list, and linking it again would break the list. It is
      // only counted.
      if (block->state().chain_mark.load(std::memory_order_acquire) != kNotChained) continue;
      TableBlockNode& node = block->node();
      node.block_number = number;
      node.map_entry = at;
      node.block = block;
      node.previous_block_number = 0;
      block->set_object_id(static_cast<uint32_t>(object_id_));
      block->set_object_kind(object_kind_);
      // The old link may lead anywhere, so it is cleared. The chain mark stays unset, and that is
      // how RequeueUnreached recognises these blocks.
      BYTE_LAYOUT_STORE(at, MapEntry, NextBlockNumber, uint32_t{0});
      LinkBack(node);
      // Taken at the first unreached block only, so 0 tells InitData that there were none. Without
      // a stamp source 1 is used, since 0 would be read that way.
      if (*stamp == 0) *stamp = stamps_ != nullptr ? stamps_->NewStamp() : 1;
    }
  }
  return kOk;
}

// Pushes each unmarked block at the head of the free chain. The list is in ascending order, so the
// chain comes out the other way: 4 and 9 before a head of 2 give 9, 4, 2.
int32_t CTableManage::RequeueUnreached(int64_t stamp) {
  for (TableBlockNode* node = head_; node != nullptr; node = node->next) {
    if (node->block->state().chain_mark.load(std::memory_order_acquire) != kNotChained) continue;
    if (int32_t rc = PushFree(*node); rc != kOk) return rc;
    MarkChanged(stamp, node->block_number);
  }
  MarkHeaderChanged(stamp);
  return kOk;
}

int32_t CTableManage::BuildNodeMap() {
  // Initialised only once: after ClearBlockList the map is empty but keeps its state, and is
  // filled again as it is.
  if (nodes_.GetState() == CMapPtr::kNotInitialised && nodes_.Init(TableBlockMapBuckets(block_count_)) != kOk) {
    return kOutOfMemory;
  }
  for (TableBlockNode* node = head_; node != nullptr; node = node->next) {
    if (nodes_.Insert(node->block_number, node) != kOk) return kOutOfMemory;
  }
  return kOk;
}

// Reorders the list in memory only. The chains keep their order, since their links are block
// numbers and not list pointers.
void CTableManage::SortByNumber() {
  if (head_ == nullptr || head_->next == nullptr) return;
  std::vector<TableBlockNode*> sorted;
  for (TableBlockNode* node = head_; node != nullptr; node = node->next) sorted.push_back(node);
  std::sort(sorted.begin(), sorted.end(),
            [](const TableBlockNode* a, const TableBlockNode* b) { return a->block_number < b->block_number; });
  head_ = tail_ = nullptr;
  for (TableBlockNode* node : sorted) LinkBack(*node);
}

void CTableManage::MarkChanged(int64_t stamp, uint32_t block_number) {
  std::byte* map = MapBlockOf(block_number);
  if (map == nullptr) return;
  // The stamp only rises: 500 replaces 450, but 450 does not replace 500. The changed flag is set
  // in either case, after the stamp.
  if (stamp > BYTE_LAYOUT_LOAD(map, FileMapBlock, Stamp)) BYTE_LAYOUT_STORE(map, FileMapBlock, Stamp, stamp);
  SetChangedByte(map + offsetof(FileMapBlock, Changed));
}

// The flag is set before header_work_ is called, so the work it starts can already find the
// change.
void CTableManage::MarkHeaderChanged(int64_t stamp) {
  if (header_ == nullptr) return;
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(header_) + offsetof(CachedFileHeader, NewestChange), stamp);
  SetChangedByte(header_ + offsetof(CachedFileHeader, Changed));
  if (header_work_) header_work_();
}

// The count itself is kept in full; its mirror in the image is a single byte and stops at 255, so
// 300 shares show as 255.
void CTableManage::GrantShareLock(CTableBlock& block) { MirrorShareCount(block, block.AddShareLock()); }

void CTableManage::ReleaseShareLock(CTableBlock& block) {
  // The mirror is written before the count falls, while the share lock
  // still keeps the copy in the cache.
  for (int32_t count = block.GetShareLockCount(); count > 0; count = block.GetShareLockCount()) {
    MirrorShareCount(block, count - 1);
    if (block.TryDropShareLock(count)) return;
  }
}

void CTableManage::ClearBlockList() {
  for (TableBlockNode* node = head_; node != nullptr;) {
    // The successor is read first, because the node's own link is cleared next. Nodes are reset
    // and not freed, as they belong to their blocks.
    TableBlockNode* next = node->next;
    node->next = nullptr;
    node->previous_block_number = 0;
    // Without this reset the next WalkChain would take the block for one it had already met and
    // cut the chain there.
    if (node->block != nullptr) node->block->state().chain_mark.store(kNotChained, std::memory_order_release);
    node = next;
  }
  head_ = tail_ = cursor_ = nullptr;
  if (nodes_.GetState() != CMapPtr::kNotInitialised) nodes_.Clear();
  block_count_ = 0;
  total_size_ = 0;
}

void CTableManage::UpdateObjectCounters(CExecuteContext* context, int64_t add, int64_t subtract) {
  if (entry_ == nullptr) return;
  // The load and the store form one step under the counter lock; otherwise two sessions could lose
  // one of their changes.
  CSessionCriticalPtr guard(CounterLock(), CoreOfContext(context));
  BYTE_LAYOUT_STORE(entry_, TableObjectEntry, CounterA,
                    BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, CounterA) + add - subtract);
}

// ---- Chain edits ----

int32_t CTableManage::Unlink(TableBlockNode& node) {
  std::byte* own = static_cast<std::byte*>(node.map_entry);
  if (own == nullptr || entry_ == nullptr) return kNullArgument;
  // Every lookup is made before the first store, so an error leaves the chain as it was. Unlinking
  // 6 from 4, 6, 8 links 4 to 8 and makes 4 the predecessor of 8. The node stays in the list and
  // the node map.
  const uint32_t successor = BYTE_LAYOUT_LOAD(own, MapEntry, NextBlockNumber);
  TableBlockNode* after = nullptr;
  if (successor != 0 && (after = FindNode(successor)) == nullptr) return kDataBlockNumberNotFound;
  // No predecessor means the block heads one of the two chains, or is on neither, which the last
  // branch reports.
  if (node.previous_block_number == 0) {
    const auto self = static_cast<int32_t>(node.block_number);
    if (BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FreeSpaceChainHead) == self) {
      BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FreeSpaceChainHead, static_cast<int32_t>(successor));
      // It was the only free block, so there is no end left to append to; PushFree sets the cursor
      // again.
      if (successor == 0) cursor_ = nullptr;
    } else if (BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FullChainHead) == self) {
      BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FullChainHead, static_cast<int32_t>(successor));
    } else {
      return kDataBlockNotInChain;
    }
  } else {
    std::byte* previous = MapEntryOf(node.previous_block_number);
    if (previous == nullptr) return kNullArgument;
    TableBlockNode* before = FindNode(node.previous_block_number);
    if (before == nullptr) return kDataBlockNumberNotFound;
    BYTE_LAYOUT_STORE(previous, MapEntry, NextBlockNumber, successor);
    // The cursor must stay on the last free block. When that block leaves, its predecessor becomes
    // the end.
    if (cursor_ == &node) cursor_ = before;
  }
  if (after != nullptr) after->previous_block_number = node.previous_block_number;
  // PushFull, PushFree and AppendFree expect a node in this detached state; AppendFree in
  // particular relies on the link being 0.
  node.previous_block_number = 0;
  BYTE_LAYOUT_STORE(own, MapEntry, NextBlockNumber, uint32_t{0});
  node.block->state().chain_mark.store(kNotChained, std::memory_order_release);
  return kOk;
}

// The former head is looked up before anything is stored, so a missing node leaves the chain
// unchanged. The caller holds the file lock and has unlinked the node.
int32_t CTableManage::PushFull(TableBlockNode& node) {
  const auto head = static_cast<uint32_t>(BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FullChainHead));
  if (head != 0) {
    TableBlockNode* former = FindNode(head);
    if (former == nullptr) return kDataBlockNumberNotFound;
    former->previous_block_number = node.block_number;
  }
  BYTE_LAYOUT_STORE(static_cast<std::byte*>(node.map_entry), MapEntry, NextBlockNumber, head);
  BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FullChainHead, static_cast<int32_t>(node.block_number));
  node.previous_block_number = 0;
  node.block->state().chain_mark.store(kOnFullChain, std::memory_order_release);
  return kOk;
}

int32_t CTableManage::PushFree(TableBlockNode& node) {
  const auto head = static_cast<uint32_t>(BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FreeSpaceChainHead));
  if (head != 0) {
    TableBlockNode* former = FindNode(head);
    if (former == nullptr) return kDataBlockNumberNotFound;
    former->previous_block_number = node.block_number;
  }
  BYTE_LAYOUT_STORE(static_cast<std::byte*>(node.map_entry), MapEntry, NextBlockNumber, head);
  BYTE_LAYOUT_STORE(entry_, TableObjectEntry, FreeSpaceChainHead, static_cast<int32_t>(node.block_number));
  node.previous_block_number = 0;
  // An empty chain has no cursor, and its first block is also its last. Later pushes at the head
  // leave the end where it is.
  if (cursor_ == nullptr) cursor_ = &node;
  node.block->state().chain_mark.store(kOnFreeSpaceChain, std::memory_order_release);
  return kOk;
}

// Adds at the end of the free chain through the cursor, without walking it. On an empty chain
// there is no end yet, so the block becomes the head.
int32_t CTableManage::AppendFree(TableBlockNode& node) {
  if (BYTE_LAYOUT_LOAD(entry_, TableObjectEntry, FreeSpaceChainHead) == 0) return PushFree(node);
  if (cursor_ == nullptr) return kNullArgument;
  BYTE_LAYOUT_STORE(static_cast<std::byte*>(cursor_->map_entry), MapEntry, NextBlockNumber, node.block_number);
  node.previous_block_number = cursor_->block_number;
  cursor_ = &node;
  node.block->state().chain_mark.store(kOnFreeSpaceChain, std::memory_order_release);
  return kOk;
}

int32_t CTableManage::EditUnderLock(CExecuteContext* context, TableBlockNode& node, bool to_full, bool at_head) {
  // Both neighbours are noted before Unlink, which clears them in the node and its Map entry.
  const uint32_t previous = node.previous_block_number;
  const uint32_t successor = BYTE_LAYOUT_LOAD(static_cast<std::byte*>(node.map_entry), MapEntry, NextBlockNumber);
  if (int32_t rc = Unlink(node); rc != kOk) return rc;
  // Read after Unlink, which may have moved the cursor: this is the block whose link AppendFree
  // writes, so its Map block must be marked too.
  const uint32_t cursor_before = cursor_ != nullptr ? cursor_->block_number : 0;
  int32_t rc = to_full ? PushFull(node) : at_head ? PushFree(node) : AppendFree(node);
  if (rc != kOk) return rc;
  const int64_t stamp = context != nullptr ? context->stamp : 0;
  // Moving 9 from free 4, 6, 9 to the full chain marks 6, 9 and again 6, the new cursor. Zeros
  // stand for no block and are skipped; marking a block twice does no harm.
  for (uint32_t changed : {previous, successor, node.block_number, cursor_before}) {
    if (changed != 0) MarkChanged(stamp, changed);
  }
  MarkHeaderChanged(stamp);
  return kOk;
}

// to_full decides first: at_head counts only for the free chain, where it chooses between the head
// and the end.
int32_t CTableManage::MoveBlock(CExecuteContext* context, int64_t block_number, bool to_full, bool at_head) {
  TableBlockNode* node = FindNode(static_cast<uint32_t>(block_number));
  if (node == nullptr || file_lock_ == nullptr) return kDataBlockNumberNotFound;
  CSessionCriticalPtr guard(*file_lock_, CoreOfContext(context));
  return EditUnderLock(context, *node, to_full, at_head);
}

// Takes the block off its chain only. It stays in the list, the node map and the totals;
// RemoveBlock takes it out of those.
int32_t CTableManage::UnlinkBlock(CExecuteContext* context, int64_t block_number) {
  TableBlockNode* node = FindNode(static_cast<uint32_t>(block_number));
  if (node == nullptr || file_lock_ == nullptr) return kDataBlockNumberNotFound;
  CSessionCriticalPtr guard(*file_lock_, CoreOfContext(context));
  const uint32_t previous = node->previous_block_number;
  if (int32_t rc = Unlink(*node); rc != kOk) return rc;
  const int64_t stamp = context != nullptr ? context->stamp : 0;
  if (previous != 0) MarkChanged(stamp, previous);
  MarkChanged(stamp, node->block_number);
  MarkHeaderChanged(stamp);
  return kOk;
}

int32_t CTableManage::RemoveBlock(CExecuteContext* context, CBaseBlock* block) {
  if (block == nullptr) return kDataBlockNumberNotFound;
  TableBlockNode* node = FindNode(block->GetBlockNumber());
  if (node == nullptr) return kDataBlockNumberNotFound;
  // If the unlink fails, the function returns before the list, the map and the totals are touched.
  if (int32_t rc = UnlinkBlock(context, block->GetBlockNumber()); rc != kOk) return rc;
  // Out of the list and the map as well: the block belongs to no table now.
  TakeOffBlockList(head_, tail_, node);
  node->next = nullptr;
  (void)nodes_.Remove(node->block_number);  // present: found above
  --block_count_;
  total_size_ -= block->GetBlockSize();
  return kOk;
}

// Puts a block on the free chain if empty_chain is set, otherwise on the full one, in both cases
// at the head. The block needs its Map entry and its block object beforehand.
int32_t CTableManage::AddBlock(CExecuteContext* context, int64_t block_number, bool empty_chain) {
  const auto number = static_cast<uint32_t>(block_number);
  std::byte* map = MapEntryOf(number);
  CTableBlock* block = BlockObject(number);
  if (map == nullptr || block == nullptr || file_lock_ == nullptr || entry_ == nullptr) return kNullArgument;
  CSessionCriticalPtr guard(*file_lock_, CoreOfContext(context));
  TableBlockNode* node = FindNode(number);
  uint32_t previous = 0;
  uint32_t successor = 0;
  // The block is known to this table, so it leaves its present chain first; its old neighbours are
  // kept for marking.
  if (node != nullptr) {
    previous = node->previous_block_number;
    successor = BYTE_LAYOUT_LOAD(map, MapEntry, NextBlockNumber);
    if (int32_t rc = Unlink(*node); rc != kOk) return rc;
  } else {
    // A table loaded without InitData has no node map yet, so the first block added creates it.
    if (nodes_.GetState() == CMapPtr::kNotInitialised && nodes_.Init(TableBlockMapBuckets(0)) != kOk) {
      return kOutOfMemory;
    }
    node = &block->node();
    node->block_number = number;
    node->map_entry = map;
    node->block = block;
    node->previous_block_number = 0;
    block->set_object_id(static_cast<uint32_t>(object_id_));
    block->set_object_kind(object_kind_);
    // The map comes before the list, so a failed insert leaves no node in the list that FindNode
    // cannot find.
    if (nodes_.Insert(number, node) != kOk) return kOutOfMemory;
    LinkBack(*node);
  }
  ++block_count_;
  total_size_ += BYTE_LAYOUT_LOAD(map, MapEntry, Size);
  BYTE_LAYOUT_STORE(map, MapEntry, OwnerTableId, static_cast<uint32_t>(object_id_));
  const int32_t rc = empty_chain ? PushFree(*node) : PushFull(*node);
  if (rc != kOk) return rc;
  const int64_t stamp = context != nullptr ? context->stamp : 0;
  // After the push this link names the chain's former head, so that block's Map block is marked
  // along with the others.
  const uint32_t head_after = BYTE_LAYOUT_LOAD(map, MapEntry, NextBlockNumber);
  for (uint32_t changed : {previous, successor, number, head_after}) {
    if (changed != 0) MarkChanged(stamp, changed);
  }
  MarkHeaderChanged(stamp);
  return kOk;
}

int32_t CTableManage::GetAllocatedSize(int64_t* total) {
  *total = 0;
  // Adds the sizes up from the Map entries each time, while GetBlockUsage returns the running
  // totals without a walk.
  for (TableBlockNode* node = head_; node != nullptr; node = node->next) {
    *total += BYTE_LAYOUT_LOAD(static_cast<std::byte*>(node->map_entry), MapEntry, Size);
  }
  return kOk;
}

int32_t CTableManage::GetBlockUsage(int64_t* blocks, int64_t* bytes) {
  *blocks = block_count_;
  *bytes = total_size_;
  return kOk;
}

bool CTableManage::HasBlock(int64_t block_number, int32_t chain) {
  TableBlockNode* node = FindNode(static_cast<uint32_t>(block_number));
  if (node == nullptr) return false;
  // Chain 0 asks only whether the table has the block; another value must equal its chain mark. A
  // block taken off by UnlinkBlock is still found with 0 but on neither chain.
  return chain == 0 || node->block->state().chain_mark.load(std::memory_order_acquire) == chain;
}

}  // namespace trelun
