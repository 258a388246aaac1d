// Rows of a memory data file: single inserts, writes at a reserved DataID,
// the upkeep of a table's two block chains as blocks fill, the recovery of
// a recorded slot, the free room of a block, and full scans over a table's
// block list.
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/block_context_session.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/transaction_hooks.h"

namespace trelun {

namespace {

// InsertRow passes over blocks with this little room above the need
// rather than moving them to the full-block chain.
constexpr int32_t kInsertRowSlack = 48;
// A block that InsertRow passes over leaves the empty-block chain only if it has less than this
// free. 4500 free bytes are too few for a need of 5000, yet smaller rows can still use them.
constexpr int32_t kKeepOnEmptyChain = 4096;
// After an insert, a block with a free share of 1% or less goes to the full-block chain.
constexpr double kFullAfterInsertRow = 0.01;
// KeepBlockListed leaves a block where it is while its free share is above this.
constexpr double kRelistFreeRatio = 0.4;
constexpr double kRelistRecycleRatio = 0.45;
// Bounds the search, since a round can end without placing the row.
constexpr int32_t kInsertRowRounds = 256;


}  // namespace

// Each round asks for a candidate block, drops it if it is too tight, allocates one if there is no
// candidate, and then tries to place the row. *id stays 0 until the row's bytes are written.
int32_t CMemoryFile::InsertRow(BlockContext& context, const uint8_t* data, int32_t length, DataID* id) {
  *id = 0;
  if (length < 0 || (data == nullptr && length > 0)) return kBadArgument;
  if (context.manager == nullptr) return kNullArgument;
  const int32_t need = InsertRowNeed(length);
  PlacementRequest request;
  request.lock = false;
  for (int32_t round = 0; round < kInsertRowRounds; ++round) {
    CMemoryBlock* block = nullptr;
    if (int32_t rc = GetBlockFromTransSlot2(context, request, need, &block); rc != kOk) return rc;
    // With a need of 200, a block with 248 bytes free is passed over and one with 249 is used.
    if (block != nullptr && block->GetFreeSize() <= need + kInsertRowSlack) {
      if (block->GetFreeSize() < kKeepOnEmptyChain) {
        CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
        // The class is tested under the file lock, as another session may have moved the block
        // since it was picked.
        if (block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks))) {
          if (int32_t rc = context.manager->MoveBlock(context.exec(), block->GetBlockNumber(), true, true);
              rc != kOk) {
            return rc;
          }
        }
      }
      continue;
    }
    if (block == nullptr) {
      uint32_t number = 0;
      if (int32_t rc = AllocObjectBlock2(context, NewMemoryBlockSize(need), &number); rc != kOk) return rc;
      block = GetBlock(number);
      if (block == nullptr) return kBlockNotInFile;
      // If the new block turns the row down, the next round starts from a default request and not
      // from the one that led here.
      request = PlacementRequest{};
      request.lock = false;
    }
    const bool was_empty_listed = block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
    SlotRequest slot;
    slot.length = length;
    {
      BlockChangeScope changing(block);
      const int32_t taken = block->AllocRecordSlot(context, slot);
      // Not a failure of the insert: the search goes on with the next round.
      if (taken == kTryAnotherBlock) continue;
      if (taken != kOk) return taken;
      if (int32_t rc = block->PutRecordData(context, RowWrite{slot.id, 0, length, data}); rc != kOk) return rc;
    }
    *id = slot.id;
    // The first test runs without the file lock, so a block that keeps enough room costs no
    // locking. The class is tested again once the lock is held.
    if (was_empty_listed && block->GetFreeRatio() <= kFullAfterInsertRow) {
      CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
      if (block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks))) {
        return context.manager->MoveBlock(context.exec(), block->GetBlockNumber(), true, true);
      }
    }
    return kOk;
  }
  return kAllocateRowSpaceFailed;
}

// The write is first tried on the block as it stands. Only a lack of space together with compact
// leads to a compaction and one second try.
int32_t CMemoryFile::InsertData(BlockContext& context, const RowWrite& row, bool compact) {
  CMemoryBlock* block = TableBlockOfDataID(context, row.id);
  if (block == nullptr) return kBlockNotInFile;
  const bool was_empty_listed = block->IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks));
  int32_t rc = kOk;
  {
    BlockChangeScope changing(block);
    rc = block->PutRecordData(context, row);
    if (rc == kNoSpaceInBlock && compact) {
      if (int32_t compacted = block->CompactBlock(context, kKeepRound); compacted != kOk) return compacted;
      rc = block->PutRecordData(context, row);
    }
  }
  if (rc == kNoSpaceInBlock) {
    Trace("CMemoryFile::InsertData", 0, compact ? 110008002 : 110008001,
          LocalText("分配空间失败，DataID：%lld，长度：%d", "Failed to allocate space, DataID: %lld, length: %d"),
          static_cast<long long>(row.id), row.length);
    return rc;
  }
  if (rc != kOk) return rc;
  return KeepBlockListed(context, *block, was_empty_listed);
}

// Decides where a block goes after a write has used up its room. With a free ratio of 0.3 and a
// recycle ratio of 0.2 it moves to the head of the full chain; with a recycle ratio of 0.5 it goes
// to the end of the empty chain, behind blocks that need no compaction first.
int32_t CMemoryFile::KeepBlockListed(BlockContext& context, CMemoryBlock& block, bool was_empty_listed) {
  if (!was_empty_listed || block.GetFreeRatio() > kRelistFreeRatio) return kOk;
  if (context.manager == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
  if (!block.IsBlockClass(static_cast<uint8_t>(BlockChainClass::kEmptyBlocks))) return kOk;
  if (!block.NoteChainMove(context.stamp())) return kOk;
  // Much to give back by compaction: the block stays for new rows, last.
  const bool to_full = block.GetRecycleRatio() <= kRelistRecycleRatio;
  return context.manager->MoveBlock(context.exec(), block.GetBlockNumber(), to_full, to_full);
}

int32_t CMemoryFile::GetBlockFreeSpace(uint32_t block_number, int32_t* bytes) const {
  *bytes = 0;
  const CMemoryBlock* block = GetBlock(block_number);
  if (block == nullptr) return kBlockNotInFile;
  // A fifth of the block is held back from the answer: 3000 bytes free in a block of 8192 give
  // 3000 - 1638 = 1362, and 1500 free give 0.
  const int32_t room = block->GetFreeSize() - static_cast<int32_t>(0.2 * block->GetBlockSize());
  *bytes = room > 0 ? room : 0;
  return kOk;
}

int32_t CMemoryFile::RecoverDataID(BlockContext& context, DataID id, uint8_t flag, int32_t length) {
  // The file number is not compared: a recorded DataID names the block.
  CMemoryBlock* block = GetBlock(static_cast<uint32_t>(DataIDBlock(id)));
  if (block == nullptr) {
    Trace("CMemoryFile::RecoverDataID", 4, 110005001,
          LocalText("恢复DataID(%lld, %d)时未找到对应的数据块！",
                    "No corresponding data block was found while restoring DataID(%lld, %d)!"),
          static_cast<long long>(id), int{flag});
    return kNullArgument;
  }
  BlockChangeScope changing(block);
  // Only the low bit of flag counts here: 3 passes true, 2 passes false.
  return block->RecoverSlot(context, DataIDRecord(id), (flag & 1) != 0, length);
}

// Hands out one row per call and keeps its place in the cursor, which must start with started
// false. kOk with *id 0 means that the scan is over; kOk with another id means a row.
int32_t CMemoryFile::NextScanDataID(BlockContext& context, ScanCursor& cursor, DataID* id) {
  *id = 0;
  if (context.manager == nullptr) return kNullArgument;
  if (!cursor.started) {
    CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
    cursor.node = context.manager->GetFirstBlock();
    cursor.slot = 0;
    cursor.started = true;
  }
  while (cursor.node != nullptr) {
    CMemoryBlock* block = GetBlock(cursor.node->block_number);
    if (block == nullptr) return kBlockNotInFile;
    const int32_t rc = block->NextScanDataID(&cursor.slot, id);
    if (rc != kOk && rc != kNoRowInSlot) return rc;
    // A slot other than 0 means that the block has more to look at, so an empty slot just leads to
    // the next try in the same block.
    if (cursor.slot != 0) {
      if (rc == kOk) return kOk;
      continue;
    }
    // The block is finished: the list may grow meanwhile (under the lock).
    {
      CSessionCriticalPtr lock(file_lock_, CoreOfContext(context));
      cursor.node = cursor.node->next;
    }
    // The session is checked once per finished block and not per row, so that a cancelled scan
    // ends without a check on each call.
    if (services_.sessions != nullptr && context.exec() != nullptr) {
      if (int32_t checked = services_.sessions->CheckSessionState(context.exec()->session); checked != kOk) {
        *id = 0;
        return checked;
      }
    }
    // The block's last row is returned only now, after the cursor has moved on, so the next call
    // starts in the following block.
    if (rc == kOk) return kOk;
  }
  return kOk;
}

}  // namespace trelun
