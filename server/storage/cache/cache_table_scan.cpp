// Scans of a cached table. A scan reads the blocks its table listed when
// it began, in the list's order, so that a block moved between the chains
// meanwhile is read once, neither twice nor never; blocks ahead are read
// into the cache without waiting. Each block is pinned while its slots are
// read, then let go.
#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {
namespace {

// The memory block's answer for a free slot or the end of its slots.
constexpr int32_t kNoSlotHere = -1;
// Reads of one slot begun again because the block's copy was exchanged
// under them, before the scan gives up.
constexpr int32_t kScanRepinTries = 64;

SessionTransaction* SessionOfContext(const BlockContext& context) {
  return context.exec() != nullptr ? context.exec()->session : nullptr;
}

}  // namespace

int32_t CCacheTableFile::BeginScan(BlockContext& context, CTableManage& manager, TableScan& scan) {
  scan = TableScan{};
  scan.object_id = manager.object_id();
  {
    CSessionCriticalPtr hold(file_lock_, CoreOf(SessionOfContext(context)));
    try {
      scan.blocks.reserve(static_cast<size_t>(std::max<int64_t>(manager.GetBlockCount(), 0)));
      manager.VisitBlocks([&](const TableBlockNode& node) { scan.blocks.push_back(node.block_number); });
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }
  const size_t ahead = std::min(scan.blocks.size(), kScanPrefetchBlocks);
  for (size_t i = 0; i < ahead; ++i) {
    CTableBlock* block = FindTableBlock(scan.blocks[i]);
    formats::MapEntry map{};
    if (block == nullptr || block->state().claim.load(std::memory_order_acquire) != kBlockUnclaimed ||
        !FindBlockMapEntry(scan.blocks[i], &map)) {
      continue;
    }
    CacheBlockGuard prefetch(services_.cache);
    (void)AheadLock(prefetch, SessionOfContext(context), block, map, kTableDataNodeType);  // only a head start
  }
  return kOk;
}

int32_t CCacheTableFile::NextScanDataID(BlockContext& context, CacheBlockGuard& guard, TableScan& scan, DataID* id) {
  *id = 0;
  SessionTransaction* session = SessionOfContext(context);
  int32_t repins = 0;
  while (scan.next_block < scan.blocks.size()) {
    const uint32_t number = scan.blocks[scan.next_block];
    // The rows of the block the guard pins need no lookup each: the guard
    // was bound to this file's descriptor of the block, which lives as long
    // as the file.
    const bool held = guard.holds() && guard.block_number == number && guard.file_number == file_number_ &&
                      guard.descriptor != nullptr;
    CTableBlock* block = held ? static_cast<CTableBlock*>(guard.descriptor) : FindTableBlock(number);
    if (block == nullptr || block->object_id() != static_cast<uint32_t>(scan.object_id)) {
      // The block left the table (dropped or truncated) since the scan began.
      ++scan.next_block;
      scan.slot = 0;
      continue;
    }
    // The slots are read from the copy the guard pins, and only while the
    // block stands for it (a compaction exchanges the copy under the scan).
    if (guard.block_number != number || !HoldsCurrentCopy(guard, block)) {
      CTableBlock* loaded = nullptr;
      if (int32_t rc = LoadTableBlock(session, guard, number, &loaded); rc != kOk) return rc;
      if (services_.locks.sessions != nullptr && session != nullptr) {
        if (int32_t rc = services_.locks.sessions->CheckSessionState(session); rc != kOk) return rc;
      }
    }
    const auto slot = scan.slot;
    const int32_t rc = block->NextScanDataID(&scan.slot, id);
    if (!HoldsCurrentCopy(guard, block)) {
      // Exchanged during the read, which may have met a copy no longer
      // kept: the same slot again from the new copy (compaction keeps every
      // slot where it was).
      if (++repins > kScanRepinTries) return kInternalDataIncorrect;
      scan.slot = slot;
      *id = 0;
      continue;
    }
    if (scan.slot == 0) ++scan.next_block;
    if (rc == kOk) {
      // A large block holds a row or a few. Its piece kept pinned while the
      // caller works on the row would stand in the way of every other large
      // block the statement reads meanwhile (the inner side of a join of the
      // table with itself): the next row pins it again, reading it anew only
      // when it left the cache.
      if (guard.hold_kind == kHoldFifoPiece) (void)guard.Release(guard.session);
      return kOk;
    }
    if (rc != kNoSlotHere) return rc;
  }
  scan.done = true;
  return kOk;
}

int32_t CCacheTableFile::ScanRecords(BlockContext& context, CacheBlockGuard& guard, TableScan& scan,
                                     BlockRowsBuffer& out, int32_t* rows) {
  *rows = 0;
  SessionTransaction* session = SessionOfContext(context);
  int32_t repins = 0;
  while (scan.next_block < scan.blocks.size()) {
    const uint32_t number = scan.blocks[scan.next_block];
    CTableBlock* block = FindTableBlock(number);
    if (block == nullptr || block->object_id() != static_cast<uint32_t>(scan.object_id)) {
      ++scan.next_block;
      scan.slot = 0;
      continue;
    }
    CTableBlock* loaded = nullptr;
    if (int32_t rc = LoadTableBlock(session, guard, number, &loaded); rc != kOk) return rc;
    if (scan.next_block + 1 < scan.blocks.size()) {
      CTableBlock* ahead = FindTableBlock(scan.blocks[scan.next_block + 1]);
      formats::MapEntry map{};
      if (ahead != nullptr && FindBlockMapEntry(ahead->GetBlockNumber(), &map)) {
        CacheBlockGuard prefetch(services_.cache);
        (void)AheadLock(prefetch, session, ahead, map, kTableDataNodeType);  // only a head start
      }
    }
    // The rows are read only from the copy the guard pins, and are kept
    // only when the block still stands for it afterwards: a copy that was
    // exchanged under the read may have been freed and reused. The rows
    // this read appended are then taken back and the block read again from
    // the same slot (a compaction keeps every slot where it was), so no
    // row reaches the output twice.
    const int32_t first_slot = scan.slot;
    const int32_t rows_before = *rows;
    const int32_t used_before = out.used;
    int32_t rc = kOk;
    uint8_t block_done = 0;
    bool changed = !HoldsCurrentCopy(guard, block);
    if (!changed) {
      rc = block->ReadBlockRows(context, out, &scan.slot, rows, &block_done);
      changed = CopyChangedUnderRead(guard, block, repins);
    }
    if (changed) {
      if (++repins > kScanRepinTries) return kInternalDataIncorrect;
      scan.slot = first_slot;
      *rows = rows_before;
      out.used = used_before;
      continue;
    }
    if (rc == kPlanSpaceTooSmall) return kOk;  // the buffer is full: the next call goes on here
    if (rc != kOk) return rc;
    ++scan.next_block;
    scan.slot = 0;
    repins = 0;
  }
  scan.done = true;
  return kOk;
}

int32_t CCacheTableFile::CountRecords(BlockContext& context, CTableManage& manager, int64_t* count) {
  *count = 0;
  TableScan scan;
  if (int32_t rc = BeginScan(context, manager, scan); rc != kOk) return rc;
  CacheBlockGuard guard(services_.cache);
  for (uint32_t number : scan.blocks) {
    // As a scan reads a block: from the pinned copy, again when the block
    // left it during the count.
    for (int32_t repins = 0;; ++repins) {
      if (repins > kScanRepinTries) return kInternalDataIncorrect;
      CTableBlock* block = nullptr;
      if (int32_t rc = LoadTableBlock(SessionOfContext(context), guard, number, &block); rc != kOk) {
        if (rc == kDataIdToPointerFailed || rc == kNullArgument) break;  // left the table meanwhile
        return rc;
      }
      if (block->object_id() != static_cast<uint32_t>(manager.object_id())) break;
      if (!HoldsCurrentCopy(guard, block)) continue;
      const int32_t visible = block->CountVisibleRows(context);
      if (CopyChangedUnderRead(guard, block, repins)) continue;
      *count += visible;
      break;
    }
  }
  return kOk;
}

bool CCacheTableFile::CopyChangedUnderRead(const CacheBlockGuard& guard, CTableBlock* block, int32_t attempt) {
  const bool probed = read_change_probe_ ? read_change_probe_(block->GetBlockNumber(), attempt) : false;
  return probed || !HoldsCurrentCopy(guard, block);
}

}  // namespace trelun
