// Replay of a block choice that another node recorded (slot 63): the
// record comes from the redo log or a peer, so its block number, size and
// state are checked against this file before anything changes, every chain
// walk is bounded, and a block is never put on two chains: a block that
// another table holds is taken from it only when it has no live rows.
// Recovery does not repeat rolled back work, so a block a statement found
// its table holding may be free again when the statement is applied: the
// table takes it again the same way.
#include <climits>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/memory_file_recycle.h"
#include "formats/row_block.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

// The replay methods all trace under this one name, so it is the message number that narrows down
// which step wrote a line.
constexpr const char* kReplayName = "AllocBlock";
// A block taken back from another table, then asked again.
constexpr int32_t kReplayRepeats = 4;


// Only writes the trace. ReplayRecycled goes on afterwards and links the block to the table whose
// id it already bears.
void LogNotOnRecycleChainButMapped(int32_t code, uint32_t number) {
  Trace(kReplayName, 4, code,
        LocalText("指定的块(%d)在回收链中没有找到，但在已分配块记录中找到了对应的数据库。",
                  "The specified block (%d) was not found in the recycle chain, but the corresponding database was "
                  "found in the allocated block record."),
        static_cast<int32_t>(number));
}

// Only writes the trace; both callers then take the block from free space under the recorded
// number.
void LogNowhere(int32_t code, uint32_t number) {
  Trace(kReplayName, 4, code,
        LocalText("指定的块(%d)在回收链中没有找到，在块管理记录中也没有找到，现在直接分配指定的内存块！",
                  "The specified block (%d) was not found in the recycle chain, and the specified block was not found "
                  "in the block management record. Now we plan to directly allocate the specified memory block!"),
        static_cast<int32_t>(number));
}

}  // namespace

// Walks the recycle chain by map entry offsets from base_. A number that is not on the chain still
// gives kOk, with *entry left 0, so callers must test the entry as well as the code. A *previous
// of 0 beside a found entry means it is the chain's head. Callers hold file_lock_, as both offsets
// go stale once the chain changes.
int32_t CMemoryFile::FindRecycled(uint32_t number, int64_t* entry, int64_t* previous) const {
  *entry = *previous = 0;
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  const int64_t most = MostChainEntries(image());
  int64_t before = 0;
  int64_t at = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  // An offset below data_start, 0 included, ends the chain. The step count stops a chain that
  // loops back on itself, which would otherwise be walked for ever.
  for (int64_t steps = 0; at >= data_start; ++steps) {
    MappedBlock mapped;
    // The entry is checked before its number is compared or its next offset is followed, so a bad
    // offset ends the walk as damage instead of being read through.
    if (steps >= most || CheckChainEntry(image(), at, &mapped) != kOk) return kMemoryFileDamaged;
    if (static_cast<uint32_t>(mapped.block_number) == number) {
      *entry = at;
      *previous = before;
      return kOk;
    }
    // Kept one step behind for the unlink: on a chain A, B, C, a search for C ends with entry C
    // and previous B, while a search for A ends with previous 0.
    before = at;
    at = LAYOUT_LOAD(base_ + at, BlockMapEntry, next);
  }
  return kOk;
}

// Checks the record, then picks the way by its state and by whether the table holds the block now.
// Compaction states go to ReplayCompaction, a held block only has its round checked, and a block
// not held is first given to the table. The compact flag matters for compaction records alone.
int32_t CMemoryFile::AllocBlock(BlockContext& context, const BlockLockCell& record, bool compact) {
  auto* manager = dynamic_cast<CObjectManage*>(context.manager);
  if (header_ == nullptr || manager == nullptr) return kNullArgument;
  const uint32_t number = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, block_number);
  const int32_t size = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, size);
  const uint8_t state = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, state);
  // The most one block could take up in this file: with a file size of 1000 and data starting at
  // 200, room is 800 and a recorded size of 801 is refused.
  const int64_t room = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) -
                       LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  // The number is cast to int32_t further on, so 0 and everything from INT32_MAX up is turned away
  // here, before any chain or map lookup uses it.
  if (number == 0 || number >= static_cast<uint32_t>(INT32_MAX) || size < kRowBlockHeaderSize || size > room) {
    return kBadArgument;
  }
  // This must come before the HasBlock test: the table usually holds the block it compacted, and
  // the record would then end in a mere round check with the compaction left out.
  if (state == static_cast<uint8_t>(BlockLockCellState::kCompactedIntoRecycled) ||
      state == static_cast<uint8_t>(BlockLockCellState::kCompactedIntoNew)) {
    return ReplayCompaction(context, *manager, record, compact);
  }
  // A block taken again needs two passes: the first finds it missing and takes it, the second
  // finds it held and checks its round. If the table still does not hold it after the last pass,
  // the replay gives up with kDataBlockOwnedElsewhere.
  for (int32_t repeat = 0; repeat < kReplayRepeats; ++repeat) {
    if (manager->HasBlock(number, 0)) return ReplayExisting(context, *manager, record);
    // These states record no new allocation: the statement used a block its table already had.
    if (state == 0 || state == static_cast<uint8_t>(BlockLockCellState::kUsedAsItWas)) {
      if (const int32_t rc = TakeHeldBlockAgain(context, *manager, record, 110222022); rc != kOk) return rc;
      continue;  // held now: its round is checked
    }
    if (state != static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain) &&
        state != static_cast<uint8_t>(BlockLockCellState::kFromFreeSpace)) {
      Trace(kReplayName, 4, 110222050,
            LocalText("从节点检查块状态失败[%d, %d, %d]！", "Failed to check the block status in slave node[%d, %d, %d]!"),
            static_cast<int32_t>(number), int{state},
            int{LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, object_kind)});
      return kDataBlockUsedByTransaction;
    }
    bool again = false;
    const int32_t rc = ReplayRecycled(context, *manager, record, &again);
    if (!again) return rc;
  }
  return kDataBlockOwnedElsewhere;
}

// The message number comes from the caller, so the trace tells a plain row statement (110222022)
// from a compaction (110222001).
int32_t CMemoryFile::TakeHeldBlockAgain(BlockContext& context, CObjectManage& manager, const BlockLockCell& record,
                                        int32_t message) {
  // The table held the block when the statement ran, through work the
  // replay does not repeat: a statement rolled back since took it (the
  // block stayed the table's), and a TRUNCATE applied again, or a save
  // older than that work, left it free. What committed work put in it
  // since lies in the log from then on and is written again, so the table
  // takes it again from the recycle chain or free space. A block on
  // another table's chains still stops the replay.
  const uint32_t number = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, block_number);
  int32_t rc = kOk;
  {
    // The braces release file_lock_ before ReplayRecycled, which takes the same lock itself.
    CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
    int64_t entry = 0;
    int64_t previous = 0;
    rc = FindRecycled(number, &entry, &previous);
    // Mapped but not on the recycle chain means some table may still have it. Without this test
    // ReplayRecycled would go on to take such a block from its holder when it has no live rows,
    // which is meant only for recorded allocations.
    if (rc == kOk && entry == 0 && GetBlock(number) != nullptr) rc = kDataBlockOwnedElsewhere;
  }
  bool again = false;
  if (rc == kOk) rc = ReplayRecycled(context, manager, record, &again);
  if (rc == kOk) return kOk;
  Trace(kReplayName, 4, message,
        LocalText("语句当时持有的内存块(%d)无法再交给它的表(错误码：%d)，需要重新加入集群！",
                  "The memory block (%d) the statement held cannot be given to its table again (error code: %d); the "
                  "node needs to rejoin the cluster!"),
        static_cast<int32_t>(number), rc);
  return rc;
}

// The table already holds the block, so no chain changes here; the record's round, cut to the bits
// of kMaxBlockRound, is all that is handed to the block.
int32_t CMemoryFile::ReplayExisting(BlockContext& context, CObjectManage& manager, const BlockLockCell& record) {
  const uint32_t number = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, block_number);
  CMemoryBlock* block = GetBlock(number);
  if (block == nullptr) {
    Trace(kReplayName, 4, 110222016,
          LocalText("整理数据块(%d)时未找到对应的数据！", "No corresponding data was found while collating the data block (%d)!"),
          static_cast<int32_t>(number));
    return kNullArgument;
  }
  (void)manager;
  RoundRequest request;
  request.round = LAYOUT_LOAD(reinterpret_cast<const uint8_t*>(&record), BlockLockCell, round) & kMaxBlockRound;
  BlockChangeScope changing(block);
  return block->CheckRound(context, request);
}

// Gives the recorded block to the table from wherever it is now: off another table, on no chain
// but already under this table's id, on the recycle chain, or not in the file yet. The last case
// takes free space under the recorded number, so both nodes keep the same numbering.
int32_t CMemoryFile::ReplayRecycled(BlockContext& context, CObjectManage& manager, const BlockLockCell& record,
                                    bool* again) {
  *again = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  const uint32_t number = LAYOUT_LOAD(bytes, BlockLockCell, block_number);
  const int32_t size = LAYOUT_LOAD(bytes, BlockLockCell, size);
  const bool recycled_state =
      LAYOUT_LOAD(bytes, BlockLockCell, state) == static_cast<uint8_t>(BlockLockCellState::kFromRecycleChain);
  // Held to the end of the method: entry and previous serve the unlink below only while the
  // recycle chain stays as it was searched.
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  int64_t entry = 0;
  int64_t previous = 0;
  if (int32_t rc = FindRecycled(number, &entry, &previous); rc != kOk) return rc;
  CMemoryBlock* block = GetBlock(number);
  if (entry == 0 && block != nullptr) {
    // Mapped but not recycled: on some table's chains (or a spare).
    const uint32_t owner = block->GetObjectId();
    // Only a block that bears this table's id and was recorded from the recycle chain skips the
    // takeover. With table 7, such a block of owner 7 is just linked again, while one of owner 9
    // must first leave its holder.
    if (owner != static_cast<uint32_t>(manager.ObjectId()) || !recycled_state) {
      // Tested before the holder is touched, so a refusal leaves the other table's chains as they
      // were.
      if (block->HasLiveRows()) {
        Trace(kReplayName, 4, recycled_state ? 110222023 : 110222030,
              LocalText("内存(%d)分配失败！", "Memory (%d) allocation failed!"), static_cast<int32_t>(number));
        return kDataBlockHoldsLiveRows;
      }
      IVirtualObjectManage* holder = nullptr;
      // The holder is looked up under the context's object kind first, then under kind 0. With no
      // binder or no manager found, holder stays null and the takeover is refused, since nothing
      // could unlink the block from its old chains.
      if (services_.binder != nullptr) {
        holder = services_.binder->ManagerOf(this, static_cast<int32_t>(owner), context.object_kind);
        if (holder == nullptr) holder = services_.binder->ManagerOf(this, static_cast<int32_t>(owner), 0);
      }
      // Off its former table altogether: that table must not find it among
      // its blocks any more (a later replay there would take it as still its
      // own, rows of this table and all).
      const int32_t removed = holder != nullptr && holder != &manager ? holder->RemoveBlock(context.exec(), block)
                                                                      : kDataBlockOwnedElsewhere;
      if (removed != kOk) {
        Trace(kReplayName, 4, recycled_state ? 110222040 : 110222041,
              LocalText("从原表中删除块(%d)链表失败！", "Failed to delete block (%d) linked list from original table!"),
              static_cast<int32_t>(number));
        return removed;
      }
      // Off its former table's chains: it becomes this table's.
      if (block->GetBlockSize() != size) return kRecycledBlockSizeIncorrect;
      block->InitBlock(static_cast<uint32_t>(manager.ObjectId()));
      block->SetBlockModified(context);
      return manager.AddBlock(context.exec(), MapEntryOf(number), true);
    }
    LogNotOnRecycleChainButMapped(110222004, number);
    const int64_t own_entry = MapEntryOf(number);
    if (own_entry == 0) {
      Trace(kReplayName, 4, 110222004,
            LocalText("数据块(%d)的管理块没有找到！", "The administrative block for the data block (%d) was not found!"),
            static_cast<int32_t>(number));
      return kNullArgument;
    }
    // InitBlock is not run on this path, unlike the others: the block already has the right id,
    // and its contents are left to stand.
    return manager.AddBlock(context.exec(), own_entry, true);
  }
  if (entry != 0) {
    if (block == nullptr) {
      Trace(kReplayName, 4, 110222024,
            LocalText("从现有块中没有找到对应的数据块(%d)！", "No corresponding data block (%d) found from the existing block!"),
            static_cast<int32_t>(number));
      return kChainBlockMissing;
    }
    // Compared before the unlink, so on a mismatch the block stays on the recycle chain unchanged.
    if (block->GetBlockSize() != size) {
      Trace(kReplayName, 4, 110222025,
            LocalText("现有数据块与预期大小不匹配(%d, %d)，需要手动重新加入集群（无法自动恢复）！",
                      "The existing data block does not match the expected size (%d, %d) and you need to rejoin the "
                      "cluster manually (automatic recovery is not possible)!"),
            block->GetBlockSize(), size);
      return kRecycledBlockSizeIncorrect;
    }
    // The block leaves the recycle chain before AddBlock links it to the table; the other order
    // would put it on two chains for a time.
    UnlinkRecycled(image(), RecycledChoice{entry, previous, static_cast<int32_t>(number), size});
    {
      BlockChangeScope changing(block->GetImage(), BecomesRowBlock{});
      // Lock mode and owner are cleared so that no holder from the block's earlier use remains
      // when the new table gets it.
      LAYOUT_STORE(block->GetImage(), BlockHeader, BlockLockMode, uint8_t{0});
      LAYOUT_STORE(block->GetImage(), BlockHeader, BlockLockOwner, int64_t{0});
      block->InitBlock(static_cast<uint32_t>(manager.ObjectId()));
    }
    block->SetBlockModified(context);
    // By now the block is off the recycle chain, so a failed AddBlock must put it back or it would
    // be on no chain at all.
    if (int32_t rc = manager.AddBlock(context.exec(), entry, true); rc != kOk) {
      AppendRecycled(entry);
      return rc;
    }
    // Stored last and with release order: a thread that reads the 1 with acquire order also sees
    // the chain and block writes made before it.
    SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
    return kOk;
  }
  // Worth a trace only for a record that says recycle chain; for a free space record, finding the
  // block nowhere is the normal case.
  if (recycled_state) LogNowhere(110222004, number);
  CMemoryBlock* made = nullptr;
  if (int32_t rc = ReplayFromFreeSpace(context, manager, number, size, 110222031, &made); rc != kOk) return rc;
  made->InitBlock(static_cast<uint32_t>(manager.ObjectId()));
  return manager.AddBlock(context.exec(), MapEntryOf(number), true);
}

// Takes a new block under a number fixed by the record. Callers hold file_lock_. Messages count up
// from first_message: with 110222031, a missing map page gives 110222031, no room including a new
// map page 110222032, no room for the block alone 110222033, and a bad mark 110222034.
int32_t CMemoryFile::ReplayFromFreeSpace(BlockContext& context, CObjectManage& manager, uint32_t number, int32_t size,
                                         int32_t first_message, CMemoryBlock** made) {
  (void)manager;
  *made = nullptr;
  const int32_t page = MapPageOfBlock(number);
  // A map page may be added only right after an existing one. If page 5 is missing but page 4 is
  // there, the replay goes on; if both are missing it stops, as the map would get a gap.
  if (GetMapPage(page) == nullptr && GetMapPage(page - 1) == nullptr) {
    Trace(kReplayName, 4, first_message,
          LocalText("前一个文件MAP(%d)块也找不到", "The previous file MAP (%d) block could not be found either"),
          page - 1);
    return kNullArgument;
  }
  const int64_t mark = LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  // A mark before the data area means a damaged header, and a block placed there would overlay
  // what lies in front of the data.
  if (mark < data_start) {
    Trace(kReplayName, 4, first_message + 3,
          LocalText("分配内存时发现系统数据错误(%lld, %d)！", "System data error found while allocating memory (%lld, %d)!"),
          static_cast<long long>(mark), static_cast<int32_t>(data_start));
    return kBadArgument;
  }
  // The first block of a new map page needs room for that page too. With a mark of 700, a size of
  // 300 and a file size of 1000, the block just fits, but not if a map page must be added.
  const int64_t pages = GetMapPage(page) == nullptr ? kMapPageReserve : 0;
  if (mark + pages + size > LAYOUT_LOAD(header_, MemoryFileHeader, file_size)) {
    TraceText(kReplayName, 4, pages != 0 ? first_message + 1 : first_message + 2,
              LocalText("分配内存空间不足！", "Insufficient space to allocate memory!"));
    return kNoRoomInMemoryFile;
  }
  // The entry offset is dropped here; callers get it from MapEntryOf(number).
  int64_t entry = 0;
  return TakeNewBlock(context.stamp(), size, static_cast<int32_t>(number), made, &entry);
}

// Repeats a recorded compaction. With compact set the block is compacted in place and needs no
// second block. Otherwise it is merged by way of the recorded spare block, which waits in
// pending_spares_ during the merge and then goes to the recycle chain.
int32_t CMemoryFile::ReplayCompaction(BlockContext& context, CObjectManage& manager, const BlockLockCell& record,
                                      bool compact) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  const uint32_t number = LAYOUT_LOAD(bytes, BlockLockCell, block_number);
  const uint8_t round = LAYOUT_LOAD(bytes, BlockLockCell, round) & kMaxBlockRound;
  CMemoryBlock* block = GetBlock(number);
  if (compact) {
    if (block == nullptr) return kChainBlockMissing;
    int32_t rc = kOk;
    {
      BlockChangeScope changing(block);
      rc = block->CompactBlock(context, round);
    }
    // Set whatever CompactBlock returned, so the file counts as changed after a failure too.
    SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
    return rc;
  }
  if (!manager.HasBlock(number, 0)) {
    if (const int32_t rc = TakeHeldBlockAgain(context, manager, record, 110222001); rc != kOk) return rc;
    // Fetched again because the earlier pointer is null when the block was only now made from free
    // space.
    block = GetBlock(number);
  }
  if (block == nullptr) {
    Trace(kReplayName, 4, 110222002,
          LocalText("整理数据块(%d)时未找到对应的数据！", "No corresponding data was found while collating the data block (%d)!"),
          static_cast<int32_t>(number));
    return kNullArgument;
  }
  const auto target = static_cast<uint32_t>(LAYOUT_LOAD(bytes, BlockLockCell, free_or_new_block));
  // The spare must match the compacted block's actual size, so it is read from the block and not
  // from the record.
  const int32_t size = block->GetBlockSize();
  PendingSpare spare;
  {
    CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
    int64_t entry = 0;
    int64_t previous = 0;
    if (target == 0 || target >= static_cast<uint32_t>(INT32_MAX)) return kBadArgument;
    if (int32_t rc = FindRecycled(target, &entry, &previous); rc != kOk) return rc;
    CMemoryBlock* spare_block = GetBlock(target);
    // Being mapped and off the recycle chain is enough to refuse the spare; unlike in
    // ReplayRecycled, no attempt is made to take it from its holder.
    if (entry == 0 && spare_block != nullptr) {
      Trace(kReplayName, 4, 110222003, LocalText("新块(%d)分配错误！", "New block (%d) allocation error!"),
            static_cast<int32_t>(target));
      return kDataBlockHoldsLiveRows;
    }
    if (entry != 0) {
      if (spare_block == nullptr) return kChainBlockMissing;
      if (spare_block->GetBlockSize() != size) return kRecycledBlockSizeIncorrect;
      UnlinkRecycled(image(), RecycledChoice{entry, previous, static_cast<int32_t>(target), size});
    } else {
      LogNowhere(110222005, target);
      if (int32_t rc = ReplayFromFreeSpace(context, manager, target, size, 110222010, &spare_block); rc != kOk) {
        return rc;
      }
      entry = MapEntryOf(target);
    }
    // From here to the end of the merge the spare is on no chain, and this list is what keeps
    // track of it.
    spare = PendingSpare{spare_block->GetImage(), target, entry};
    try {
      pending_spares_.push_back(spare);
    } catch (const std::bad_alloc&) {
      // If the list cannot grow, the spare goes to the recycle chain at once, as nothing else
      // would remember it.
      AppendRecycled(entry);
      return kOutOfMemory;
    }
  }
  // Runs without file_lock_, which was released with the block above and is taken again only to
  // give the spare back.
  const int32_t rc = block->MergeMemory(context, spare.image, round);
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  // Searched by image rather than by a remembered index, since the list may have changed while the
  // lock was off. The spare is given back whether or not the merge worked, and its map entry is
  // read before the erase removes it.
  for (size_t i = 0; i < pending_spares_.size(); ++i) {
    if (pending_spares_[i].image != spare.image) continue;
    AppendRecycled(pending_spares_[i].map_entry);
    pending_spares_.erase(pending_spares_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  return rc;
}

}  // namespace trelun
