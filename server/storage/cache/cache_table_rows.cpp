// Row operations of a cached table file: each pins the row's block in the
// cache (reading it when needed), runs the block's own row operation on the
// copy, records the block in the session's change list and hands the block
// to the other chain of its table when its free space crosses a limit.
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/byte_layout_field.h"
#include "formats/row_block.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

using formats::MapEntry;

// Rounds of the free-space search for a row of b bytes.
int32_t SearchRounds(int32_t b) { return b > 8192 ? 4 : b > 4096 ? 16 : 64; }

// A block passed over while searching goes to the full chain when its
// free ratio is below this.
constexpr double kPassedOverRatio = 0.1;
// Room kept beyond a row's own when a searched block is taken.
constexpr int32_t kSearchMargin = 48;

SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

bool HeldByOtherWriter(const BlockContext& context, CTableBlock& block) {
  const uint8_t mode = block.state().lock_mode.load(std::memory_order_acquire);
  const int64_t owner = block.state().lock_owner.load(std::memory_order_acquire);
  return mode != 0 && owner != context.stamp() && context.WriterRunning(owner, false);
}

}  // namespace

int32_t CCacheTableFile::LoadTableBlock(SessionTransaction* session, CacheBlockGuard& guard, uint32_t block_number,
                                        CTableBlock** block) {
  *block = nullptr;
  CTableBlock* found = FindTableBlock(block_number);
  if (found == nullptr) return kDataIdToPointerFailed;
  formats::MapEntry map{};
  if (!FindBlockMapEntry(block_number, &map) || found->object_id() == 0) return kNullArgument;
  if (int32_t rc = LoadBlock(guard, session, found, map, kTableDataNodeType, true); rc != kOk) return rc;
  *block = found;
  return kOk;
}

CTableBlock* CCacheTableFile::HeldBlockOfRow(CacheBlockGuard& guard, DataID id) {
  if (header_ == nullptr || DataIDFile(id) != file_number_ || guard.file_number != file_number_ ||
      guard.block_number != static_cast<uint32_t>(DataIDBlock(id)) || !HoldsLoadedCopy(guard, guard.descriptor)) {
    return nullptr;
  }
  // The guard was bound to the file's own block descriptor, which lives as
  // long as the file.
  CachedBlockDescriptor* descriptor = guard.descriptor;
  if (descriptor == nullptr) return nullptr;
  auto* block = static_cast<CTableBlock*>(descriptor);
  return block->object_id() != 0 ? block : nullptr;
}

int32_t CCacheTableFile::LoadForRow(BlockContext& context, CacheBlockGuard& guard, DataID id, CTableBlock** block) {
  *block = nullptr;
  if (header_ == nullptr || DataIDFile(id) != file_number_) return kDataIdToPointerFailed;
  const auto number = static_cast<uint32_t>(DataIDBlock(id));
  // A block that belongs to no table holds no row: the DataID names nothing
  // (a stopped server took the block for a statement's rows and its
  // ownership never reached the disk; taking the statement back finds
  // nothing there to take).
  formats::MapEntry map{};
  const CTableBlock* found = FindTableBlock(number);
  if (found != nullptr && (!FindBlockMapEntry(number, &map) || found->object_id() == 0)) return kDataIdToPointerFailed;
  return LoadTableBlock(SessionOfContext(context), guard, number, block);
}

int32_t CCacheTableFile::RecordChange(BlockContext& context, CTableBlock& block) {
  block.SetBlockModified(context);
  SessionInfo* info = SessionOf(SessionOfContext(context));
  if (info == nullptr || services_.release == nullptr) return kNullArgument;
  return AddModifiedBlock(info->current_modified, file_number_, block.GetBlockNumber(), *services_.release);
}

CTableManage* CCacheTableFile::ManagerOfBlock(const CTableBlock& block) const {
  return ManagerOf(static_cast<int32_t>(block.object_id()),
                   block.object_kind() == kRelationCompanionKind ? kRelationCompanionKind : block.object_kind());
}

void CCacheTableFile::Relist(BlockContext& context, CTableBlock& block, double limit, int64_t stamp) {
  CachedBlockState& state = block.state();
  if (state.chain_mark.load(std::memory_order_acquire) != kOnFreeSpaceChain || block.GetFreeRatio() > limit) return;
  if (state.relist_stamp.exchange(stamp, std::memory_order_acq_rel) == stamp) return;
  CTableManage* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr) return;
  // Mode 2 keeps a block whose compaction would give much back on the
  // free-space chain, at its tail; mode 1 moves it to the full chain.
  const bool mode_two = block.GetRecycleRatio() > kRelistRecyclableRatio;
  const int32_t rc = manager->MoveBlock(context.exec(), block.GetBlockNumber(), !mode_two, false);
  if (rc != kOk) {
    Trace("CCacheTableFile::Relist", kLogMovingBlockBetweenTableSChains,
          static_cast<int32_t>(block.GetBlockNumber()), rc);
  }
}

int32_t CCacheTableFile::FindRecordBlock(BlockContext& context, CacheBlockGuard& guard, CTableManage& manager,
                                         int32_t b, CTableBlock** found) {
  *found = nullptr;
  const int64_t stamp = context.stamp();
  const int32_t rounds = SearchRounds(b);
  const uint32_t bound = static_cast<uint32_t>(blocks_.Count()) + 1;
  uint32_t candidate = 0;
  bool started = false;
  for (int32_t round = 0; round < rounds; ++round) {
    CTableBlock* block = nullptr;
    {
      CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOfContext(context)));
      std::byte* entry = manager.entry();
      uint32_t at = started ? candidate
                            : static_cast<uint32_t>(BYTE_LAYOUT_LOAD(entry, formats::TableObjectEntry, FreeSpaceChainHead));
      started = true;
      for (uint32_t steps = 0; at != 0 && steps <= bound; ++steps) {
        std::byte* map = MapEntryOf(at);
        CTableBlock* object = FindTableBlock(at);
        if (map == nullptr || object == nullptr) return kDataIdToPointerFailed;
        const uint32_t next = BYTE_LAYOUT_LOAD(map, MapEntry, NextBlockNumber);
        if (BYTE_LAYOUT_LOAD(map, MapEntry, OwnerTableId) != static_cast<uint32_t>(manager.object_id())) {
          Trace("CCacheTableFile::GetRecordBlock", kLogWrongTableIdAllocatingBlock,
                static_cast<int32_t>(at), manager.object_id(),
                static_cast<int32_t>(BYTE_LAYOUT_LOAD(map, MapEntry, OwnerTableId)));
          at = next;
          continue;
        }
        if (ClaimBlock(*object, stamp, 0)) {
          block = object;
          candidate = next;
          break;
        }
        at = next;
      }
      if (block == nullptr) return kOk;  // the chain holds no block this transaction may fill
    }
    CTableBlock* loaded = nullptr;
    if (int32_t rc = LoadTableBlock(SessionOfContext(context), guard, block->GetBlockNumber(), &loaded); rc != kOk) {
      Unclaim(*block);
      return rc;
    }
    // A block a running statement holds alone is that statement's to fill.
    const bool held_by_other = HeldByOtherWriter(context, *block);
    if (!held_by_other && (block->GetFreeSize() > b + kSearchMargin || block->NeedCompact(context, b) == 1)) {
      *found = block;
      return kOk;
    }
    Unclaim(*block);
    if (held_by_other) {
      if (candidate == 0) return kOk;
      continue;
    }
    if (block->GetFreeRatio() < kPassedOverRatio) Relist(context, *block, 1.0, stamp);
    if (candidate == 0) return kOk;
  }
  return kOk;
}

int32_t CCacheTableFile::InsertRecord(BlockContext& context, const uint8_t* data, int32_t n, DataID* id) {
  *id = 0;
  auto* manager = dynamic_cast<CTableManage*>(context.manager);
  if (manager == nullptr || header_ == nullptr) return kNullArgument;
  const int32_t b = RowRoomNeeded(n);
  const int32_t new_size = NewRowBlockSize(b);
  CacheBlockGuard guard(services_.cache);
  // A block that cannot take the row after it was found goes to the full
  // chain; the search then finds another or a new block is made.
  for (int32_t attempt = 0; attempt < 8; ++attempt) {
    CTableBlock* block = nullptr;
    if (int32_t rc = FindRecordBlock(context, guard, *manager, b, &block); rc != kOk) return rc;
    if (block == nullptr) {
      uint32_t number = 0;
      if (int32_t rc = AllocFileBlock(context, guard, *manager, new_size, &number); rc != kOk) return rc;
      block = FindTableBlock(number);
      if (block == nullptr) return kDataIdToPointerFailed;
    }
    const bool listed_free = block->state().chain_mark.load(std::memory_order_acquire) == kOnFreeSpaceChain;
    SlotRequest slot;
    slot.length = n;
    int32_t rc = kOk;
    {
      BlockChangeScope change(block);
      rc = block->AllocRecordSlot(context, slot);
      if (rc == kOk) {
        const RowWrite row{slot.id, 0, n, data};
        rc = block->PutRecordData(context, row);
        const int32_t recorded = RecordChange(context, *block);
        if (rc == kOk) rc = recorded;
      }
    }
    Unclaim(*block);
    if (rc == -3) {
      Relist(context, *block, 1.0, context.stamp());
      continue;
    }
    if (rc != kOk) return rc;
    if (listed_free) Relist(context, *block, kRelistInsertRatio, context.stamp());
    *id = slot.id;
    return kOk;
  }
  return kAllocateRowSpaceFailed;
}

int32_t CCacheTableFile::InsertData(BlockContext& context, const RowWrite& row, bool compact) {
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, row.id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  int32_t rc = block->PutRecordData(context, row);
  const bool compacted = rc == kAllocateRowSpaceFailed && compact;
  if (compacted) {
    const uint8_t round = static_cast<uint8_t>(BLOCK_LOAD(block->GetImage(), BlockHeader, BlockRound));
    rc = block->CompactBlock(context, round);
    if (rc == kOk) rc = block->PutRecordData(context, row);
  }
  if (rc == kAllocateRowSpaceFailed) {
    Trace("InsertData", compacted ? kLogFailedAllocateSpaceWhenCompacted : kLogFailedAllocateSpaceInCachedTable,
          static_cast<long long>(row.id), row.length);
    return rc;
  }
  if (rc != kOk) return rc;
  if (int32_t recorded = RecordChange(context, *block); recorded != kOk) return recorded;
  Relist(context, *block, kRelistFreeRatio, context.stamp());
  return kOk;
}

int32_t CCacheTableFile::UpdateData(BlockContext& context, const RowWrite& row) {
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, row.id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  if (int32_t rc = block->UpdateData(context, row, false); rc != kOk) return rc;
  if (int32_t recorded = RecordChange(context, *block); recorded != kOk) return recorded;
  Relist(context, *block, kRelistFreeRatio, context.stamp());
  return kOk;
}

int32_t CCacheTableFile::DeleteData(BlockContext& context, DataID id) {
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  if (int32_t rc = block->DeleteData(context, id); rc != kOk) return rc;
  return RecordChange(context, *block);
}

int32_t CCacheTableFile::FreeData(BlockContext& context, DataID id) {
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  if (int32_t rc = block->FreeSlot(context, id); rc != kOk) return rc;
  return RecordChange(context, *block);
}

int32_t CCacheTableFile::RestoreData(BlockContext& context, DataID id, int64_t stamp) {
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  if (int32_t rc = block->RestoreData(context, id, stamp); rc != kOk) return rc;
  return RecordChange(context, *block);
}

int32_t CCacheTableFile::BindUpdateDataID(BlockContext& context, CBsonCellList* list, int32_t length, DataID id,
                                          DataID* new_id) {
  *new_id = 0;
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, id, &block); rc != kOk) return rc;
  if (int32_t rc = block->BindUpdateDataID(context, list, length, id, new_id); rc != kOk) return rc;
  if (*new_id == 0) return RecordChange(context, *block);
  CTableBlock* target = FindTableBlock(static_cast<uint32_t>(DataIDBlock(*new_id)));
  return target != nullptr ? RecordChange(context, *target) : kDataIdToPointerFailed;
}

int32_t CCacheTableFile::MoveData(BlockContext& context, RowWrite row, DataID old_id) {
  CacheBlockGuard target_guard(services_.cache);
  CTableBlock* target = nullptr;
  if (int32_t rc = LoadForRow(context, target_guard, row.id, &target); rc != kOk) return rc;
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, old_id, &block); rc != kOk) return rc;
  BlockChangeScope target_change(target);
  BlockChangeScope change(block != target ? block : nullptr);
  const DataID new_id = row.id;
  if (int32_t rc = block->RecordRemove(context, row, old_id, new_id); rc != kOk) return rc;
  if (int32_t rc = RecordChange(context, *target); rc != kOk) return rc;
  return RecordChange(context, *block);
}

int32_t CCacheTableFile::TakeBackMove(BlockContext& context, RowWrite row, DataID moved_to) {
  CacheBlockGuard target_guard(services_.cache);
  CTableBlock* target = nullptr;
  // A moved-to block that is not there held nothing of the row.
  if (LoadForRow(context, target_guard, moved_to, &target) != kOk) target = nullptr;
  CacheBlockGuard guard(services_.cache);
  CTableBlock* block = nullptr;
  if (int32_t rc = LoadForRow(context, guard, row.id, &block); rc != kOk) return rc;
  BlockChangeScope change(block);
  BlockChangeScope target_change(target != block ? target : nullptr);
  if (int32_t rc = block->TakeBackMove(context, row, target, moved_to); rc != kOk) return rc;
  if (target != nullptr && target != block) {
    if (int32_t rc = RecordChange(context, *target); rc != kOk) return rc;
  }
  return RecordChange(context, *block);
}

int32_t CCacheTableFile::ReadRecord(BlockContext& context, RowReadRequest& request) {
  CacheBlockGuard guard(services_.cache);
  return ReadRecord(context, guard, request);
}

int32_t CCacheTableFile::ReadRecord(BlockContext& context, CacheBlockGuard& guard, RowReadRequest& request) {
  for (int32_t attempt = 0; attempt < kReadRecordTries; ++attempt) {
    // A retry, or a pin of a copy the block has left, starts from a new pin.
    CTableBlock* block = attempt == 0 ? HeldBlockOfRow(guard, request.data_id) : nullptr;
    if (block == nullptr) {
      if (attempt > 0 || !HoldsCurrentCopy(guard, guard.descriptor)) (void)guard.Release(guard.session);
      if (int32_t rc = LoadForRow(context, guard, request.data_id, &block); rc != kOk) return rc;
    }
    // The row is read only while the block stands for the copy this read
    // pins. A compaction may exchange the copy between the pin and here;
    // a copy the read does not pin can then be freed by the next exchange,
    // taken for a new image and become the block's copy again, which the
    // look at the address after the read could not tell from no change.
    // The pinned copy cannot come back that way while the pin lasts.
    if (!HoldsCurrentCopy(guard, block)) continue;
    const uint8_t* copy = block->DataAddress();
    int32_t rc = block->GetRecordBuffer(context, request);
    // A copy exchanged while the row was read (a compaction) may have
    // given bytes of both images: the read starts again on the new one.
    const bool changed = read_change_probe_ ? read_change_probe_(block->GetBlockNumber(), attempt) : false;
    if (rc == kOk && (changed || block->DataAddress() != copy)) rc = kBlockCopyChanged;
    if (rc != kBlockCopyChanged) {
      // A large block holds a row or a few, and its piece kept pinned would
      // stand in the way of the FIFO area's next carve (the statement's own
      // next large row among them): only ordinary blocks stay pinned.
      if (guard.hold_kind == kHoldFifoPiece) (void)guard.Release(guard.session);
      return rc;
    }
  }
  return kInternalDataIncorrect;
}

}  // namespace trelun
