// A cached table file's blocks as the buffer cache, the flush pipeline and
// the row operations reach them: lookups by number and DataID, the Map
// entries, release and attach of cache copies, queueing for the writer,
// claims, and the change marks of the header chain.
#include <algorithm>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/log/trace.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_block_check.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "platform/clock.h"
#include "server/storage/blocks/block_fields.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/cache/shared_flag.h"

namespace trelun {
namespace {

using formats::CachedFileHeader;
using formats::FileMapBlock;
using formats::MapEntry;

// Bounds the wait of an unforced CollectHeaderFlush: 64 tries with a 16 ms sleep after each failed
// one come to about a second (64 * 16 = 1024 ms) before it gives up.
constexpr int32_t kCollectTries = 64;
constexpr uint32_t kCollectPauseMs = 16;

}  // namespace

// A map number of 0 means that no map block describes the block number. The null then passes
// through MapEntryOf as well, so callers of either have to test the result before reading.
std::byte* CCacheTableFile::MapBlockOf(uint32_t block_number) const {
  const formats::MapPlace place = formats::MapPlaceOf(block_number);
  return place.map_number == 0 ? nullptr : static_cast<std::byte*>(map_blocks_.Find(place.map_number));
}

std::byte* CCacheTableFile::MapEntryOf(uint32_t block_number) const {
  std::byte* map = MapBlockOf(block_number);
  if (map == nullptr) return nullptr;
  return map + formats::kMapEntriesOffset + formats::MapPlaceOf(block_number).entry * formats::kCachedMapEntrySize;
}

// Gives the exclusive end for a walk over block numbers, which starts at 1. The header's next
// number is capped by what the loaded map blocks can describe, so too high a value there cannot
// send the walk past them. A value of 0 or below gives 1, an empty walk. The product is formed in
// 64 bits so that it cannot wrap.
uint32_t CCacheTableFile::BlockNumberEnd() const {
  const int32_t next = BYTE_LAYOUT_LOAD(header_, CachedFileHeader, NextBlockNumber);
  const uint64_t mapped = uint64_t{map_blocks_.Count()} * formats::kMapEntriesPerBlock + 1;
  return next <= 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(next), mapped));
}

CTableBlock* CCacheTableFile::FindTableBlock(uint32_t block_number) {
  return static_cast<CTableBlock*>(blocks_.Find(block_number));
}

bool CCacheTableFile::FindBlockMapEntry(uint32_t block_number, formats::MapEntry* entry) {
  // The fields that place the block; its chain link and owner change under
  // the file lock and are not copied (the descriptor holds the owner).
  const std::byte* at = MapEntryOf(block_number);
  if (at == nullptr) return false;
  *entry = formats::MapEntry{};
  entry->BlockNumber = BYTE_LAYOUT_LOAD(at, MapEntry, BlockNumber);
  entry->Size = BYTE_LAYOUT_LOAD(at, MapEntry, Size);
  entry->FilePosition = BYTE_LAYOUT_LOAD(at, MapEntry, FilePosition);
  // The slot is found by arithmetic alone, so only the number stored in it tells whether it
  // describes this block. When the answer is false the output may already be filled and must not
  // be used.
  return entry->BlockNumber == block_number;
}

CMemoryBlock* CCacheTableFile::GetBlock(uint32_t block_number) const {
  // The cast names CTableBlock and leaves the step to CMemoryBlock to the implicit conversion, so
  // that any offset of the base class is applied.
  return static_cast<CTableBlock*>(blocks_.Find(block_number));
}

CMemoryBlock* CCacheTableFile::GetBlockByDataID(DataID id) const {
  // An id of another file gives null, not the block that happens to have the same number here.
  if (header_ == nullptr || DataIDFile(id) != file_number_) return nullptr;
  return GetBlock(static_cast<uint32_t>(DataIDBlock(id)));
}

CMemoryBlock* CCacheTableFile::GetBlockByDataID(DataID id) {
  return static_cast<const CCacheTableFile*>(this)->GetBlockByDataID(id);
}

int32_t CCacheTableFile::GetBlockSize(uint32_t block_number, int32_t* size) {
  CMemoryBlock* block = GetBlock(block_number);
  *size = block != nullptr ? block->GetBlockSize() : 0;
  return block != nullptr ? kOk : kDataIdToPointerFailed;
}

int32_t CCacheTableFile::GetBlockAddress(uint32_t block_number, uint8_t** address) {
  CTableBlock* block = FindTableBlock(block_number);
  *address = block != nullptr ? block->DataAddress() : nullptr;
  // An unknown block and a known one without an image give the same code.
  return *address != nullptr ? kOk : kNullArgument;
}

int32_t CCacheTableFile::ExchangeBlock(BlockContext&, CMemoryBlock* block, uint8_t* image) {
  // A compacted image is written over the block's own pinned copy.
  uint8_t* own = block != nullptr ? block->GetImage() : nullptr;
  if (own == nullptr || image == nullptr) return kNullArgument;
  // The length comes from the block, so the image must hold at least that many bytes and must not
  // overlap the block's own copy.
  std::memcpy(own, image, static_cast<size_t>(block->GetBlockSize()));
  return kOk;
}

// Lets go of the holder's cache copy, or, with keep set, only asks about it: the answer is then
// kCacheNeedsSaving or kCacheInUse, never kOk, and the binding stays as it is.
int32_t CCacheTableFile::ReleaseCachedBlock(uint32_t block_number, const void* holder, bool keep) {
  CTableBlock* block = FindTableBlock(block_number);
  if (block == nullptr) return kCacheInUse;
  void* bound = nullptr;
  uint8_t hold = 0;
  block->GetHolder(&bound, &hold);
  // If the block is bound to another holder or to none, this holder has nothing to release, so the
  // call succeeds and leaves the binding alone.
  if (bound == nullptr || bound != holder) return keep ? kCacheInUse : kOk;
  CachedBlockState& state = block->state();
  if (state.claim.load(std::memory_order_acquire) != kBlockUnclaimed ||
      state.use_count.load(std::memory_order_acquire) != 0 || state.lock_mode.load(std::memory_order_acquire) != 0 ||
      block->GetShareLockCount() != 0) {
    return kCacheInUse;
  }
  const uint8_t* image = block->DataAddress();
  // Only a block that belongs to an object has its image examined; a free one is let go whatever
  // its header says. The image must first match the block's number, size and file, because the
  // flags tested next are read from it.
  if (block->object_id() != 0) {
    formats::MapEntry described{};
    described.BlockNumber = block_number;
    described.Size = block->GetBlockSize();
    if (image == nullptr || !formats::BlockMatchesMapEntry(reinterpret_cast<const std::byte*>(image),
                                                           static_cast<size_t>(described.Size), described,
                                                           file_number_)) {
      return kCacheInUse;
    }
    // QueueBlockFlush clears Dirty and sets FlushQueued, so a changed block answers
    // kCacheNeedsSaving until it is queued and kCacheInUse while the queued flag stands.
    if (BLOCK_LOAD(image, BlockHeader, Dirty) != 0) return kCacheNeedsSaving;
    if (BLOCK_LOAD(image, BlockHeader, FlushQueued) != 0 || BLOCK_LOAD(image, BlockHeader, BlockLockMode) != 0) {
      return kCacheInUse;
    }
  }
  if (keep) return kCacheInUse;
  block->SetHolder(nullptr, kHoldNothing, nullptr);
  return kOk;
}

int32_t CCacheTableFile::AttachCacheBlock(uint32_t block_number, void* holder, uint8_t* image,
                                          CachedBlockDescriptor** descriptor, uint8_t hold_kind) {
  *descriptor = nullptr;
  CTableBlock* block = FindTableBlock(block_number);
  if (block == nullptr) return kAttachedBefore;
  void* bound = nullptr;
  uint8_t hold = 0;
  block->GetHolder(&bound, &hold);
  // The image is bound only if the block has no holder and no recorded change. Otherwise the
  // caller gets the descriptor as it stands with kAttachedBefore, and its own image is not bound.
  // An unknown block gives the same code with a null descriptor, so the pointer has to be tested
  // too.
  if (bound == nullptr && block->state().newest_change.load(std::memory_order_acquire) == 0) {
    block->SetHolder(holder, hold_kind, image);
    // Takes the change stamp over from the image, so that a later QueueBlockFlush compares its
    // stamp with what this copy already contains.
    block->state().newest_change.store(BLOCK_LOAD(image, BlockHeader, ChangeStamp), std::memory_order_release);
    *descriptor = block;
    return kAttachedNow;
  }
  *descriptor = block;
  return kAttachedBefore;
}

int32_t CCacheTableFile::QueueBlockFlush(SessionTransaction* session, uint32_t block_number, int64_t stamp) {
  CTableBlock* block = FindTableBlock(block_number);
  formats::MapEntry map{};
  if (block == nullptr || !FindBlockMapEntry(block_number, &map)) return kNullArgument;
  CacheBlockGuard guard(services_.cache);
  // The copy must stay in place while its header is changed and its offset computed, so it is
  // pinned before the image address is read.
  if (int32_t rc = PinResidentBlock(guard, session, block, false); rc != kOk) return rc;
  uint8_t* image = block->DataAddress();
  if (image == nullptr || !guard.holds()) return kNullArgument;
  // The writer drops an entry whose stamp is 0 (a cancelled one), so a
  // caller without a stamp of its own queues the block's own change stamp
  // (a block made in the cache was never read: nothing else raised it).
  stamp = std::max(stamp, static_cast<int64_t>(BLOCK_LOAD(image, BlockHeader, ChangeStamp)));
  int64_t newest = block->state().newest_change.load(std::memory_order_acquire);
  // Raises the stamp but never lowers it. With 50 stored and 70 given it becomes 70; if another
  // thread stores 90 first, the failed exchange reloads 90 and the loop ends.
  while (newest < stamp && !block->state().newest_change.compare_exchange_weak(newest, stamp)) {
  }
  // The counter is one byte and wraps from 255 to 0. The same value goes into the block header and
  // the queue entry, so the two can be compared for equality but not for order.
  const auto counter = static_cast<uint8_t>(BLOCK_LOAD(image, BlockHeader, FlushCounter) + 1);
  BLOCK_STORE(image, BlockHeader, FlushCounter, counter);
  // FlushQueued goes on before Dirty goes off, so at no step does the header show a changed block
  // as neither dirty nor queued.
  BLOCK_STORE(image, BlockHeader, FlushQueued, uint8_t{1});
  BLOCK_STORE(image, BlockHeader, Dirty, uint8_t{0});
  CacheFlushPipeline* flush = services_.cache->io().flush();
  if (flush == nullptr) return kNullArgument;
  // The queue entry carries the image's distance from the cache base, not a pointer.
  const int64_t offset = image - reinterpret_cast<uint8_t*>(services_.cache->base());
  return flush->QueueBlock(FlushRingClass::kTable, file_number_, block_number, map.Size, offset, map.FilePosition,
                           block->state().newest_change.load(std::memory_order_acquire),
                           BLOCK_LOAD(image, BlockHeader, ChangeStamp), counter);
}

int32_t CCacheTableFile::RequeueBlockFlush(SessionTransaction* session, uint32_t block_number) {
  CTableBlock* block = FindTableBlock(block_number);
  if (block == nullptr) return kNullArgument;
  const uint8_t* image = block->DataAddress();
  // The image must still name this block and this file before it is queued again under the newest
  // recorded stamp.
  if (image == nullptr || BLOCK_LOAD(image, BlockHeader, BlockNumber) != block_number ||
      BLOCK_LOAD(image, BlockHeader, FileNumber) != file_number_) {
    return kFailed;
  }
  return QueueBlockFlush(session, block_number, block->state().newest_change.load(std::memory_order_acquire));
}

// Copies the header state while the file lock is held, so the collection does not mix two states
// of the header. A forced call waits for the lock as long as it takes; an unforced one may return
// kFailed with nothing collected.
int32_t CCacheTableFile::CollectHeaderFlush(bool force, const SnapshotTarget& target, HeaderCollection* state) {
  if (header_ == nullptr) return kNullArgument;
  if (force) {
    EnterLockPair(file_lock_);
  } else {
    bool held = false;
    for (int32_t i = 0; i < kCollectTries && !(held = TryEnterOnce(file_lock_)); ++i) platform::SleepMs(kCollectPauseMs);
    if (!held) return kFailed;
  }
  const int32_t rc = BackupFileMap(services_.cache->region(), header_, target, state);
  LeaveLockPair(file_lock_);
  return rc;
}

void CCacheTableFile::SetHeaderFlushStamp(int64_t stamp) {
  if (header_ != nullptr) BYTE_LAYOUT_STORE(header_, CachedFileHeader, HandedOverStamp, stamp);
}

// Map number 0 stands for the header itself and any other for a map block. Only the Changed flag
// is set; stamps stay as they are.
void CCacheTableFile::MarkHeaderChainChanged(uint32_t map_number) {
  std::byte* block = map_number == 0 ? header_ : static_cast<std::byte*>(map_blocks_.Find(map_number));
  if (block == nullptr) return;
  SetSharedFlag(block + (map_number == 0 ? offsetof(CachedFileHeader, Changed) : offsetof(FileMapBlock, Changed)));
}

bool CCacheTableFile::ClaimBlock(CTableBlock& block, int64_t stamp, int64_t oldest_running) {
  LockPairScope hold(claim_lock_);
  CachedBlockState& state = block.state();
  const int64_t owner = state.claim_owner.load(std::memory_order_acquire);
  // A claim is refused only if another stamp holds it and that stamp is not below the oldest
  // running one. With owner 40 and caller 50, an oldest running stamp of 35 refuses, while 45 lets
  // the caller take over a claim whose owner has ended. Claiming again with the same stamp
  // succeeds.
  if (state.claim.load(std::memory_order_acquire) == kBlockClaimed && owner != stamp && owner >= oldest_running) {
    return false;
  }
  // The owner is stored before the claim, so a reader without claim_lock_ that sees the block
  // claimed also sees its owner. Unclaim goes the other way round for the same reason.
  state.claim_owner.store(stamp, std::memory_order_release);
  state.claim.store(kBlockClaimed, std::memory_order_release);
  return true;
}

// Does not check who holds the claim, so only the claim's owner may call it.
void CCacheTableFile::Unclaim(CTableBlock& block) {
  LockPairScope hold(claim_lock_);
  block.state().claim.store(kBlockUnclaimed, std::memory_order_release);
  block.state().claim_owner.store(0, std::memory_order_release);
}

uint32_t CCacheTableFile::FreeChainHead(int32_t k) const {
  return LoadUnaligned<uint32_t>(formats::LayoutBytes(header_), formats::kFreeChainHeadsOffset + k * sizeof(uint32_t));
}

void CCacheTableFile::SetFreeChainHead(int32_t k, uint32_t block_number) {
  StoreUnaligned<uint32_t>(formats::LayoutBytes(header_), formats::kFreeChainHeadsOffset + k * sizeof(uint32_t),
                           block_number);
}

void CCacheTableFile::NoteHeaderWork() {
  if (services_.cache == nullptr) return;
  if (CacheFlushPipeline* flush = services_.cache->io().flush()) flush->SetHeaderWork(file_number_);
}

// The stamp is compared and stored in two plain steps, so callers hold the file lock, as the
// recycling paths do. The flush pipeline is not told here; that takes MarkHeaderChanged or
// SetFileModified.
void CCacheTableFile::MarkMapChanged(std::byte* map, int64_t stamp) {
  if (map == nullptr) return;
  if (stamp > BYTE_LAYOUT_LOAD(map, FileMapBlock, Stamp)) BYTE_LAYOUT_STORE(map, FileMapBlock, Stamp, stamp);
  SetSharedFlag(map + offsetof(FileMapBlock, Changed));
}

// Needs a loaded header, which SetFileModified tests for and this does not.
void CCacheTableFile::MarkHeaderChanged(int64_t stamp) {
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(header_) + offsetof(CachedFileHeader, NewestChange), stamp);
  SetSharedFlag(header_ + offsetof(CachedFileHeader, Changed));
  NoteHeaderWork();
}

// The header (its directory entries' counters among what changed) reaches
// disk only through the collection that the header work flag starts.
void CCacheTableFile::SetFileModified(const Context& context) {
  if (header_ == nullptr) return;
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(header_) + offsetof(CachedFileHeader, NewestChange), context.stamp);
  SetSharedFlag(header_ + offsetof(CachedFileHeader, Changed));
  NoteHeaderWork();
}

}  // namespace trelun
