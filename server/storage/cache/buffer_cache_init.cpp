// Start-up and shut-down of the buffer cache: mapping the region, building
// the directory from the free-block chain, and binding the copies a
// previous run left in the region to their files.
#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/block_change_guard.h"
#include "formats/row_block.h"
#include "platform/clock.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/forgotten_copy.h"

namespace trelun {
namespace {

constexpr const char* kInitName = "CBufferCacheManage::Init";
constexpr uint32_t kLoadStatePollMs = 1;

const BlockHeader* HeaderOf(const uint8_t* image) {
  return reinterpret_cast<const BlockHeader*>(image);
}

bool HasBlockTag(const uint8_t* image) { return std::memcmp(image, "QKDB", 4) == 0; }

// A copy the cache may bind at start: tagged, owned and 16 KiB.
bool IsValidStartImage(const uint8_t* image) {
  const BlockHeader* head = HeaderOf(image);
  return HasBlockTag(image) && head->FileNumber != 0 && head->BlockNumber != 0 &&
         head->BlockSize == formats::kCacheBlockSize;
}

bool IsFlagged(const uint8_t* image) {
  const BlockHeader* head = HeaderOf(image);
  return head->FlushQueued != 0 || head->Dirty != 0;
}

// Of two copies of one block found at start, whether the one bound first
// stays: it holds the newer change, or the same one and unsaved.
bool KeepsOther(const uint8_t* other, const uint8_t* image) {
  const int64_t kept = HeaderOf(other)->ChangeStamp;
  const int64_t found = HeaderOf(image)->ChangeStamp;
  return kept != found ? kept > found : IsFlagged(other) || !IsFlagged(image);
}

}  // namespace

CBufferCacheManage::CBufferCacheManage(const BufferCacheSettings& settings)
    : settings_(settings),
      clock_(settings.clock != nullptr ? settings.clock : &SystemTransactionClock()),
      io_(this) {}

CBufferCacheManage::~CBufferCacheManage() { Close(); }

int32_t CBufferCacheManage::Now() const {
  // Read at every pin: the coarse clock, which may lag the start by a
  // tick right after it.
  const uint64_t now = clock_->CoarseMonotonicNs();
  return now > start_ns_ ? static_cast<int32_t>((now - start_ns_) / 1000000000ull) : 0;
}

int32_t CBufferCacheManage::MapRegion() {
  if (int rc = mapping_.Open(settings_.region_name); rc != 0) {
    Trace(kInitName, kLogFailedOpenCacheMemory, rc, settings_.region_name.c_str());
    return kOpenCacheMemoryFailed;
  }
  region_ = formats::CacheRegionView(static_cast<std::byte*>(mapping_.data()), mapping_.size());
  if (!region_.valid()) {
    Trace(kInitName, kLogOpenCacheMemoryFailedMapOperation, 0, settings_.region_name.c_str());
    return kCacheMemoryDataDamaged;
  }
  return kOk;
}

int32_t CBufferCacheManage::WaitForLoadedRegion() {
  uint8_t& load_state = header()->LoadState;
  const WaitDeadline deadline = DeadlineAfter(*clock_, settings_.load_state_wait_ms, kLoadCacheMemoryFailed);
  for (;;) {
    const uint8_t state = std::atomic_ref<uint8_t>(load_state).load(std::memory_order_acquire);
    if (state == static_cast<uint8_t>(formats::CacheLoadState::kReady)) return kOk;
    if (state == static_cast<uint8_t>(formats::CacheLoadState::kFailed) || deadline.Passed(clock_->MonotonicNs())) {
      Trace(kInitName, kLogCacheMemoryLoadFailed, settings_.region_name.c_str());
      return kLoadCacheMemoryFailed;
    }
    platform::SleepMs(kLoadStatePollMs);
  }
}

int32_t CBufferCacheManage::BuildDirectory() {
  formats::CacheBufferHeader* head = header();
  const uint32_t last = region_.CheckedLastBlock();
  if (last == 0 || last != head->LastBlock) {
    Trace(kInitName, kLogCacheMemoryDataAbnormal, static_cast<int32_t>(head->LastBlock), static_cast<int32_t>(last));
    return kCacheMemoryDataDamaged;
  }
  entry_count_ = last + 1;
  hot_limit_ = last / 20;
  directory_.reset(new (std::nothrow) CacheBlockEntry[entry_count_]);
  if (!directory_) return kOutOfMemory;
  for (uint32_t i = 0; i < entry_count_; ++i) directory_[i].index = static_cast<int32_t>(i);
  int32_t previous = 0;
  int64_t block = head->FreeBlockHead;
  // Each block is visited once at most: a chain longer than the directory
  // has a loop.
  for (uint32_t steps = 0; block != 0; ++steps) {
    // A block met twice means the chain loops back on itself.
    if (block < 0 || block > static_cast<int64_t>(last) || steps > last ||
        directory_[block].list_state.load(std::memory_order_relaxed) != CacheListState::kNone) {
      Trace(kInitName, kLogCacheMemoryDataAbnormal, static_cast<int32_t>(block), static_cast<int32_t>(last));
      return kCacheMemoryDataDamaged;
    }
    CacheBlockEntry& entry = directory_[block];
    entry.chain_previous = previous;
    entry.list_state.store(CacheListState::kCold, std::memory_order_relaxed);
    entry.SetLoadState(kCopyFree);
    if (IsValidStartImage(ImageOf(&entry))) {
      PushHead(cold_head_, &cold_tail_, &entry);
    } else {
      AppendTail(cold_head_, cold_tail_, &entry);
    }
    cold_count_.fetch_add(1, std::memory_order_relaxed);
    previous = static_cast<int32_t>(block);
    block = *region_.NextBlockEntry(static_cast<uint32_t>(block));
  }
  return kOk;
}

int32_t CBufferCacheManage::Init() {
  start_ns_ = clock_->MonotonicNs();
  if (const int32_t rc = MapRegion(); rc != kOk) return rc;
  if (const int32_t rc = WaitForLoadedRegion(); rc != kOk) return rc;
  if (const int32_t rc = AttachView(region_); rc != kOk) return rc;
  if (settings_.flush != nullptr) return kOk;
  CacheFlushSettings flush = settings_.flush_settings;
  flush.region = region_;
  const int32_t rc = io_.InitFlush(flush);
  if (rc != kOk) {
    Trace(kInitName, kLogFailureInitializeCacheIOManageClass, rc);
  }
  return rc;
}

int32_t CBufferCacheManage::AttachView(const formats::CacheRegionView& view) {
  region_ = view;
  if (!region_.valid()) return kCacheMemoryDataDamaged;
  if (std::memcmp(header()->Tag, formats::kCacheRegionTag, 4) != 0) {
    int32_t found = 0;
    int32_t expected = 0;
    std::memcpy(&found, header()->Tag, 4);
    std::memcpy(&expected, formats::kCacheRegionTag, 4);
    Trace(kInitName, kLogCacheMemoryFlagErrorStartupFailure, found, expected, settings_.region_name.c_str());
    return kCacheMemoryDataDamaged;
  }
  if (const int32_t rc = BuildDirectory(); rc != kOk) return rc;
  BindFifoArea();
  io_.ResetLoadRings();
  return kOk;
}

int32_t CBufferCacheManage::AttachCacheBlocks(SessionTransaction* session) {
  if (settings_.files == nullptr) return kOk;
  for (uint32_t b = 1; b < entry_count_; ++b) {
    CacheBlockEntry* entry = &directory_[b];
    if (entry->list_state.load(std::memory_order_relaxed) == CacheListState::kNone) continue;  // header or system block
    uint8_t* image = ImageOf(entry);
    const BlockHeader* head = HeaderOf(image);
    if (!HasBlockTag(image) || head->FileNumber == 0 || head->BlockNumber == 0 || head->BlockSize == 0) continue;
    uint8_t file_kind = 0;
    switch (settings_.files->Standing(head->FileNumber, &file_kind)) {
      case CachedFileStanding::kNoEntry:
        return kNullArgument;
      case CachedFileStanding::kDropping:
        return -2;
      case CachedFileStanding::kNoObject:
        return kInstanceNotInitialized;
      case CachedFileStanding::kOpen:
        break;
    }
    if (file_kind != kCachedTableFileKind && file_kind != kCachedIndexFileKind) continue;
    // A row change a stopped server left inside the block never leaves.
    if (formats::CarriesChangeGuard(image, file_kind == kCachedTableFileKind)) formats::ClearBlockChangeGuard(image);
    CachedBlockDescriptor* descriptor = nullptr;
    const int32_t rc =
        settings_.files->AttachCacheBlock(head->FileNumber, head->BlockNumber, entry, image, &descriptor);
    const bool flagged = IsFlagged(image);
    if (rc == kAttachedBefore && descriptor != nullptr) {
      void* bound = nullptr;
      uint8_t hold = 0;
      descriptor->GetHolder(&bound, &hold);
      auto* other = static_cast<CacheBlockEntry*>(bound);
      if (other != nullptr && other != entry && InDirectory(other)) {
        // Two copies of one file block: the newer change wins (a copy a
        // server freed may still say it has unsaved changes). The other
        // forgets the block, or the next start would meet it again.
        if (KeepsOther(ImageOf(other), image)) {
          ForgetCachedCopy(image);
          continue;
        }
        ForgetCachedCopy(ImageOf(other));
        other->file_number.store(0, std::memory_order_relaxed);
        other->block_number.store(0, std::memory_order_relaxed);
        descriptor->SetHolder(nullptr, kHoldNothing, nullptr);
        other->kind.store(CacheBlockKind::kNone, std::memory_order_relaxed);
        other->use_count.store(0, std::memory_order_relaxed);
        other->last_use.store(0, std::memory_order_relaxed);
        other->SetLoadState(kCopyFree);
        if (other->list_state.load(std::memory_order_relaxed) == CacheListState::kTrunk) {
          UnlinkFrom(trunk_head_, nullptr, other);
          AppendTail(cold_head_, cold_tail_, other);
          cold_count_.fetch_add(1, std::memory_order_relaxed);
        }
        other->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
      }
    }
    if (rc != kAttachedNow && (rc != kAttachedBefore || !flagged)) {
      // Not the block's copy (another one is, or the block is read again):
      // it forgets the block.
      ForgetCachedCopy(image);
      continue;
    }
    entry->SetLoadState(kCopyLoaded);
    entry->block_number.store(head->BlockNumber, std::memory_order_relaxed);
    entry->file_number.store(head->FileNumber, std::memory_order_relaxed);
    entry->use_count.store(1, std::memory_order_relaxed);
    entry->last_use.store(0, std::memory_order_relaxed);
    if (descriptor != nullptr && flagged) descriptor->SetHolder(entry, kHoldLruSlot, image);
    if (file_kind == kCachedTableFileKind) {
      entry->kind.store(CacheBlockKind::kTableData, std::memory_order_relaxed);
    } else {
      const uint8_t node_type = head->PreloadClass;
      if (node_type >= 2 && node_type <= 4) {
        entry->kind.store(CacheBlockKind::kIndexTrunk, std::memory_order_relaxed);
        if (entry->list_state.load(std::memory_order_relaxed) != CacheListState::kTrunk) {
          UnlinkEntry(entry);
          PushHead(trunk_head_, nullptr, entry);
          entry->list_state.store(CacheListState::kTrunk, std::memory_order_relaxed);
        }
      } else if (node_type == 5) {
        entry->kind.store(CacheBlockKind::kIndexKeyBlock, std::memory_order_relaxed);
      } else if (entry->kind.load(std::memory_order_relaxed) != CacheBlockKind::kIndexTrunk) {
        entry->kind.store(CacheBlockKind::kIndexLeaf, std::memory_order_relaxed);
      }
    }
    if (flagged) settings_.files->QueueBlockFlush(session, head->FileNumber, head->BlockNumber, head->ChangeStamp);
  }
  // A damaged ring fails the start: changed pieces behind the damage would
  // never be written.
  if (!fifo_.has_area()) return kOk;
  return fifo_.ReInitFifo(session, settings_.files);
}

void CBufferCacheManage::BindFifoArea() {
  const formats::CacheBufferHeader* head = header();
  const auto size = static_cast<int64_t>(region_.size());
  const int64_t blocks_end = (static_cast<int64_t>(head->LastBlock) + 1) * formats::kCacheBlockSize;
  // The area lies after the blocks, inside the region, and is as large as
  // the header says; anything else is no area.
  const bool placed = head->FifoSize > 0 && head->FifoStart >= blocks_end && head->FifoEnd <= size &&
                      head->FifoEnd - head->FifoStart == head->FifoSize;
  fifo_.InitFifo(placed ? region_.base() + head->FifoStart : nullptr, placed ? head->FifoSize : 0, Now());
}

void CBufferCacheManage::Close() {
  if (settings_.flush != nullptr && mapping_.is_open()) settings_.flush->FlushAll();
  // The flush threads read the region: they end before it is unmapped.
  // Each failure of the flush or the stop is logged where it happens; the
  // close goes on.
  (void)io_.CloseFlush();
  io_.ReleaseLoadEvents();
  mapping_.Close();
  region_ = formats::CacheRegionView();
  directory_.reset();
  entry_count_ = 0;
  hot_head_ = hot_tail_ = cold_head_ = cold_tail_ = trunk_head_ = nullptr;
  hot_count_ = 0;
  cold_count_ = 0;
}

uint8_t* CBufferCacheManage::ImageOf(const CacheBlockEntry* entry) const {
  return reinterpret_cast<uint8_t*>(region_.base()) + static_cast<int64_t>(entry->index) * formats::kCacheBlockSize;
}

bool CBufferCacheManage::InDirectory(const CacheBlockEntry* entry) const {
  return entry != nullptr && directory_ && entry >= &directory_[0] && entry < &directory_[entry_count_];
}

CacheBlockKind KindOfNodeType(uint8_t node_type) {
  switch (node_type) {
    case 1:
      return CacheBlockKind::kIndexLeaf;
    case 5:
      return CacheBlockKind::kIndexKeyBlock;
    case 7:
      return CacheBlockKind::kTableData;
    default:
      return CacheBlockKind::kIndexTrunk;
  }
}

}  // namespace trelun
