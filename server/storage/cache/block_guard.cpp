#include "server/storage/cache/block_guard.h"

#include <cstring>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/cached_block_check.h"
#include "formats/row_block.h"
#include "platform/clock.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/forgotten_copy.h"

namespace trelun {
namespace {

constexpr const char* kLoadName = "LoadBlock";
constexpr const char* kAheadName = "AheadLock";
constexpr const char* kExchangeName = "CBufferCacheManage::Exchange";
constexpr int32_t kValidationTries = 3;
// Restarts after another session rebound the descriptor while this one
// waited; then the load gives up with 360.
constexpr int32_t kRebindRestarts = 30;
constexpr uint32_t kValidationPauseMs = 16;

// The descriptor's copy is the block it describes (the descriptor was
// checked against its Map entry when the guard was bound).
// A checked copy goes to its reader only once its descriptor took it.
int32_t Adopted(CachedBlockDescriptor* descriptor) {
  descriptor->AdoptLoadedCopy();
  return kOk;
}

bool Validates(CachedBlockDescriptor* descriptor) {
  const uint8_t* image = descriptor->DataAddress();
  if (image == nullptr) return false;
  formats::MapEntry described{};
  described.BlockNumber = descriptor->GetBlockNumber();
  described.Size = descriptor->GetBlockSize();
  return formats::BlockMatchesMapEntry(reinterpret_cast<const std::byte*>(image), static_cast<size_t>(described.Size),
                                       described, descriptor->GetFileNumber());
}

void* HolderOf(CachedBlockDescriptor* descriptor) {
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  return bound;
}

uint8_t LoadStateAt(uint8_t* load_state) {
  return load_state != nullptr ? std::atomic_ref<uint8_t>(*load_state).load(std::memory_order_acquire) : kCopyFree;
}

uint8_t* LoadStateOfGuard(const CacheBlockGuard& guard) {
  if (guard.hold_kind == kHoldFifoPiece && guard.piece != nullptr) return &guard.piece->LoadState;
  if (guard.hold_kind == kHoldLruSlot && guard.held != nullptr) return &guard.held->load_state;
  return nullptr;
}

uint8_t* ImageOfPin(CBufferCacheManage& cache, const CachePin& pin) {
  return pin.piece != nullptr ? CCacheFifoManage::ImageOf(pin.piece) : cache.ImageOf(pin.entry);
}

void* HolderOfPin(const CachePin& pin) {
  return pin.piece != nullptr ? static_cast<void*>(pin.piece) : static_cast<void*>(pin.entry);
}

uint8_t HoldKindOfPin(const CachePin& pin) { return pin.piece != nullptr ? kHoldFifoPiece : kHoldLruSlot; }

// The copy is read again: back to load state 0 while it still holds the
// block.
void MarkForReload(CBufferCacheManage& cache, SessionTransaction* session, const CachePin& pin, uint8_t file,
                   uint32_t block) {
  if (pin.piece != nullptr) {
    CSessionCriticalPtr guard(cache.fifo_lock(), CoreOf(session));
    if (CCacheFifoManage::Holds(pin.piece, file, block)) {
      std::atomic_ref<uint8_t>(pin.piece->LoadState).store(kCopyLoading, std::memory_order_release);
    }
    return;
  }
  CSessionCriticalPtr line(cache.LineLock(pin.entry), CoreOf(session));
  if (pin.entry->Holds(file, block)) pin.entry->SetLoadState(kCopyLoading);
}

// Binds the guard to the descriptor after checking it against its Map
// entry: 0 or 25.
int32_t BindChecked(CacheBlockGuard& guard, SessionTransaction* session, CachedBlockDescriptor* descriptor,
                    const formats::MapEntry& map, const char* name, int32_t number_code, int32_t size_code) {
  guard.descriptor = descriptor;
  guard.block_number = descriptor->GetBlockNumber();
  guard.file_number = descriptor->GetFileNumber();
  const int32_t size = descriptor->GetBlockSize();
  if (guard.block_number != map.BlockNumber) {
    Trace(name, 3, number_code,
          LocalText("块对象中的块号(%d)与Map中的块号(%d)不一致",
                    "The block number (%d) in the block object is not the same as the block number (%d) in the Map"),
          static_cast<int32_t>(guard.block_number), static_cast<int32_t>(map.BlockNumber));
    return kBadArgument;
  }
  if (size != map.Size) {
    Trace(name, 3, size_code,
          LocalText("块(%d)对象中的大小(%d)与Map中的大小(%d)不一致",
                    "The size (%d) in the block (%d) object is not the same as the size (%d) in the Map"),
          size, static_cast<int32_t>(guard.block_number), map.Size);
    return kBadArgument;
  }
  guard.session = session;
  return kOk;
}

void TakePin(CacheBlockGuard& guard, const CachePin& pin) {
  guard.held = pin.entry;
  guard.piece = pin.piece;
  guard.slot = pin.slot;
  guard.hold_kind = HoldKindOfPin(pin);
}

// Exchange of two FIFO pieces of one block (a compacted image of a large
// block): A's descriptor takes B's piece, A's old piece stops standing for
// the block and goes with its last pin.
int32_t ExchangePieces(CBufferCacheManage& cache, SessionTransaction* session, CacheBlockGuard& a,
                       CacheBlockGuard& b) {
  const uint8_t file = a.file_number;
  const uint32_t block = a.block_number;
  if (a.hold_kind != kHoldFifoPiece || b.hold_kind != kHoldFifoPiece || a.piece == nullptr || b.piece == nullptr ||
      a.descriptor == nullptr) {
    return kBadArgument;
  }
  formats::FifoPiece* old_piece = a.piece;
  {
    CSessionCriticalPtr guard(cache.fifo_lock(), CoreOf(session));
    if (!CCacheFifoManage::Holds(b.piece, file, block)) {
      Trace(kExchangeName, kLogIncorrectDataFoundDuringCacheExchange,
            file, b.piece->FileNumber, static_cast<int32_t>(block), static_cast<int32_t>(b.piece->BlockNumber));
      return kBadArgument;
    }
    a.descriptor->SetHolder(b.piece, kHoldFifoPiece, CCacheFifoManage::ImageOf(b.piece));
    a.piece = b.piece;
    a.slot = b.slot;
    b.piece = nullptr;
    b.hold_kind = kHoldNothing;
    b.descriptor = nullptr;
  }
  // Entries still waiting to write the old piece write the new one.
  if (IFlushPipeline* flush = cache.flush_half()) {
    flush->MoveBlockFlush(kCachedTableFileKind, file, block, cache.OffsetOf(CCacheFifoManage::ImageOf(old_piece)),
                          cache.OffsetOf(CCacheFifoManage::ImageOf(a.piece)));
  }
  CSessionCriticalPtr guard(cache.fifo_lock(), CoreOf(session));
  cache.fifo().Unpin(old_piece, file, block);
  cache.fifo().Forget(old_piece, file, block);
  return kOk;
}

}  // namespace

bool HoldsCurrentCopy(const CacheBlockGuard& guard, const CachedBlockDescriptor* descriptor) {
  if (!guard.holds() || guard.descriptor != descriptor || descriptor == nullptr || guard.cache == nullptr) return false;
  const uint8_t* pinned =
      guard.hold_kind == kHoldFifoPiece ? CCacheFifoManage::ImageOf(guard.piece) : guard.cache->ImageOf(guard.held);
  return pinned != nullptr && pinned == descriptor->DataAddress();
}

bool HoldsLoadedCopy(const CacheBlockGuard& guard, CachedBlockDescriptor* descriptor) {
  return HoldsCurrentCopy(guard, descriptor) && LoadStateAt(LoadStateOfGuard(guard)) == kCopyLoaded &&
         Validates(descriptor);
}

int32_t CacheBlockGuard::Release(SessionTransaction* holder) {
  if (holds() && cache != nullptr) cache->ReleaseHeld(holder, this->holder(), hold_kind, slot, file_number, block_number);
  held = nullptr;
  piece = nullptr;
  descriptor = nullptr;
  hold_kind = kHoldNothing;
  return kOk;
}

int32_t CacheBlockGuard::HoldNewBlock(SessionTransaction* holder, CachedBlockDescriptor* block_descriptor,
                                      uint8_t node_type) {
  Release(session);
  descriptor = block_descriptor;
  block_number = block_descriptor->GetBlockNumber();
  file_number = block_descriptor->GetFileNumber();
  session = holder;
  const CacheBlockKind kind = KindOfNodeType(node_type);
  const int32_t size = block_descriptor->GetBlockSize();
  CachePin pin;
  int32_t rc =
      cache->AllocCacheBlock(holder, block_descriptor, file_number, kind, block_number, size, &pin, false, false);
  if (rc != kOk) return rc;
  auto let_go = [&] {
    cache->ReleaseHeld(holder, HolderOfPin(pin), HoldKindOfPin(pin), pin.slot, file_number, block_number);
  };
  if (LoadStateAt(pin.load_state) != kCopyLoaded) {
    // A copy a read left behind: one that failed (a block never written
    // reads as nothing) or one still coming. Its next load would read the
    // file into the block made here; the block gets a copy of its own.
    let_go();
    cache->DropCacheBlock(holder, block_descriptor, file_number, block_number);
    pin = CachePin{};
    rc = cache->AllocCacheBlock(holder, block_descriptor, file_number, kind, block_number, size, &pin, false,
                                false);
    if (rc != kOk) return rc;
    if (LoadStateAt(pin.load_state) != kCopyLoaded) {
      let_go();
      return kPinCachedBlockFailed;
    }
  }
  TakePin(*this, pin);
  return kOk;
}

int32_t CacheBlockGuard::HoldBlockByNumber(SessionTransaction* holder, uint8_t file, uint32_t block, int32_t size) {
  Release(session);
  file_number = file;
  block_number = block;
  session = holder;
  CachePin pin;
  const int32_t rc =
      cache->AllocCacheBlock(holder, nullptr, file, CacheBlockKind::kTableData, block, size, &pin, false, false);
  if (rc != kOk) return rc;
  TakePin(*this, pin);
  data = ImageOfPin(*cache, pin);
  return kOk;
}

int32_t LoadBlock(CacheBlockGuard& guard, SessionTransaction* session, CachedBlockDescriptor* descriptor,
                  const formats::MapEntry& map, uint8_t node_type, bool touch) {
  CBufferCacheManage& cache = *guard.cache;
  // A pin is kept only on the copy the block stands for now: a compaction's
  // exchange leaves the guard pinning the old copy, and the caller reads
  // the block's current one, which nothing would then keep.
  if (HoldsCurrentCopy(guard, descriptor)) {
    if (LoadStateAt(LoadStateOfGuard(guard)) == kCopyLoaded) {
      if (Validates(descriptor)) return Adopted(descriptor);
      Trace(kLoadName, kLogDataBlockVerificationFailed, guard.file_number, static_cast<int32_t>(guard.block_number));
    }
  }
  guard.Release(guard.session);
  if (const int32_t rc = BindChecked(guard, session, descriptor, map, kLoadName, 121050011, 121050012); rc != kOk) {
    return rc;
  }
  const int32_t size = descriptor->GetBlockSize();
  const CacheBlockKind kind = KindOfNodeType(node_type);
  int32_t failures = 0;
  int32_t restarts = 0;
  for (;;) {
    CachePin pin;
    const int32_t rc =
        cache.AllocCacheBlock(session, descriptor, guard.file_number, kind, guard.block_number, size, &pin, true, touch);
    if (rc != kOk) return rc;
    guard.descriptor = descriptor;
    TakePin(guard, pin);
    void* holder = HolderOfPin(pin);
    if (LoadStateAt(pin.load_state) == kCopyLoaded) {
      if (Validates(descriptor)) return Adopted(descriptor);
      Trace(kLoadName, kLogDataBlockValidationFailed,
            guard.file_number, static_cast<int32_t>(guard.block_number), size, pin.newly_assigned ? 1 : 0,
            static_cast<int32_t>(cache.OffsetOf(ImageOfPin(cache, pin)) / formats::kCacheBlockSize));
      if (++failures < kValidationTries) {
        guard.Release(session);
        guard.descriptor = descriptor;
        platform::SleepMs(kValidationPauseMs);
        continue;
      }
      // The third failure reads the block again.
      MarkForReload(cache, session, pin, guard.file_number, guard.block_number);
    }
    // The read goes into the pinned copy itself; a descriptor that another
    // session unbound or rebound meanwhile starts the sequence again.
    const int64_t offset = cache.OffsetOf(ImageOfPin(cache, pin));
    if (HolderOf(descriptor) != holder) {
      guard.Release(session);
      guard.descriptor = descriptor;
      if (++restarts >= kRebindRestarts) return kLoadDataBlockFailed;
      continue;
    }
    bool posted = false;
    const int32_t load = cache.io().RequestBlockLoad(session, guard.file_number, guard.block_number, size, offset,
                                                     map.FilePosition, false, pin.load_state, &posted, holder,
                                                     guard.slot, HoldKindOfPin(pin));
    if (load == kOk) return Adopted(descriptor);
    if (HolderOf(descriptor) == holder || load == kSystemShutDown) {
      Trace(kLoadName, kLogFailedReadData, guard.file_number, static_cast<int32_t>(guard.block_number), size, load);
      return load;
    }
    guard.Release(session);
    guard.descriptor = descriptor;
    if (++restarts >= kRebindRestarts) return kLoadDataBlockFailed;
  }
}

int32_t AheadLock(CacheBlockGuard& guard, SessionTransaction* session, CachedBlockDescriptor* descriptor,
                  const formats::MapEntry& map, uint8_t node_type) {
  if (descriptor->DataAddress() != nullptr || HolderOf(descriptor) != nullptr) return kOk;
  guard.Release(guard.session);
  if (const int32_t rc = BindChecked(guard, session, descriptor, map, kAheadName, 121044002, 121044003); rc != kOk) {
    return rc;
  }
  const int32_t size = descriptor->GetBlockSize();
  CBufferCacheManage& cache = *guard.cache;
  CachePin pin;
  // A large block read ahead takes room only when the FIFO area has it now:
  // waiting for room would hold up a scan for a block it does not need yet,
  // and the statement's own pins may be what fills the area.
  const int32_t rc = size == formats::kCacheBlockSize
                         ? cache.AllocCacheBlock(session, descriptor, guard.file_number, KindOfNodeType(node_type),
                                                 guard.block_number, size, &pin, true, false)
                         : cache.AllocFifoBlockCore(session, descriptor, guard.file_number, guard.block_number, size,
                                                    &pin, true, true);
  if (rc == kNoVictimNow) return kOk;  // read once it is needed
  if (rc != kOk) return rc;
  TakePin(guard, pin);
  if (pin.newly_assigned) {
    // The read goes into the pinned copy itself. A block dropped since the
    // allocation needs no read (the request sees that its copy no longer
    // holds it); a read that fails is asked for again by LoadBlock once
    // the block is needed.
    bool posted = false;
    (void)cache.io().RequestBlockLoad(session, guard.file_number, guard.block_number, size,
                                      cache.OffsetOf(ImageOfPin(cache, pin)), map.FilePosition, true,
                                      pin.load_state, &posted, HolderOfPin(pin), pin.slot, HoldKindOfPin(pin));
  }
  return kOk;
}

int32_t PinResidentBlock(CacheBlockGuard& guard, SessionTransaction* session, CachedBlockDescriptor* descriptor,
                         bool touch) {
  if (HoldsCurrentCopy(guard, descriptor)) {
    if (LoadStateAt(LoadStateOfGuard(guard)) == kCopyLoaded && Validates(descriptor)) return Adopted(descriptor);
  }
  guard.Release(guard.session);
  guard.descriptor = descriptor;
  guard.block_number = descriptor->GetBlockNumber();
  guard.file_number = descriptor->GetFileNumber();
  if (HolderOf(descriptor) == nullptr) return kPinCachedBlockFailed;
  guard.session = session;
  CachePin pin;
  const int32_t rc =
      guard.cache->CheckCacheBlockCore(session, descriptor, guard.file_number, guard.block_number, &pin, touch);
  if (rc != kOk) return rc;
  TakePin(guard, pin);
  return LoadStateAt(pin.load_state) == kCopyLoaded ? Adopted(descriptor) : kPinCachedBlockFailed;
}

int32_t Exchange(CBufferCacheManage& cache, SessionTransaction* session, CacheBlockGuard& a, CacheBlockGuard& b) {
  if (a.hold_kind == kHoldFifoPiece || b.hold_kind == kHoldFifoPiece) return ExchangePieces(cache, session, a, b);
  const uint8_t file = a.file_number;
  const uint32_t block = a.block_number;
  if (a.hold_kind != kHoldLruSlot || b.hold_kind != kHoldLruSlot || b.held == nullptr || a.descriptor == nullptr) {
    return kBadArgument;
  }
  CoreSessionContext* core = CoreOf(session);
  CacheBlockEntry* old_entry = a.held;
  {
    CSessionCriticalPtr line(cache.LineLock(b.held), core);
    if (!b.held->Holds(file, block)) {
      Trace(kExchangeName, kLogIncorrectDataFoundDuringCacheExchange,
            file, b.held->file_number.load(std::memory_order_relaxed), static_cast<int32_t>(block),
            static_cast<int32_t>(b.held->block_number.load(std::memory_order_relaxed)));
      return kBadArgument;
    }
    a.descriptor->SetHolder(b.held, b.hold_kind, cache.ImageOf(b.held));
    a.held = b.held;
    a.slot = b.slot;
    b.held = nullptr;
    b.hold_kind = kHoldNothing;
    b.descriptor = nullptr;
  }
  if (old_entry == nullptr) return kBadArgument;
  if (!old_entry->Holds(file, block)) {
    // The old copy was released meanwhile: A's pin on it still goes.
    cache.ReleaseCacheBlock(session, old_entry, kHoldLruSlot, 0, file, block);
    return kBadArgument;
  }
  // Entries still waiting to write the old copy write the new one, where
  // they wait: a stamp queued behind them covers what the old copy held,
  // which is now only in the new one.
  if (IFlushPipeline* flush = cache.flush_half()) {
    flush->MoveBlockFlush(kCachedTableFileKind, file, block,
                          static_cast<int64_t>(old_entry->index) * formats::kCacheBlockSize,
                          static_cast<int64_t>(a.held->index) * formats::kCacheBlockSize);
  }
  bool freed = false;
  {
    CSessionCriticalPtr line(cache.LineLock(old_entry), core);
    if (!old_entry->Holds(file, block)) {
      line.Unlock();
      cache.ReleaseCacheBlock(session, old_entry, kHoldLruSlot, 0, file, block);
      return kOk;
    }
    const uint16_t pins = old_entry->pins.load(std::memory_order_relaxed);
    // The old copy no longer stands for the block; pins of others wait
    // for their release, a read still coming into it for its end.
    old_entry->block_number.store(0, std::memory_order_release);
    if (pins <= 1) {
      old_entry->pins.store(0, std::memory_order_release);
      if (old_entry->reads_in_flight.load(std::memory_order_relaxed) == 0) {
        ForgetCachedCopy(cache.ImageOf(old_entry));
        old_entry->SetLoadState(kCopyFree);
        old_entry->file_number.store(0, std::memory_order_release);
        freed = true;
      }
    } else {
      old_entry->pins.store(pins - 1, std::memory_order_release);
    }
  }
  if (!TryEnterLockPair(cache.list_lock(), freed ? 1 : 64)) return kOk;
  if (cache.UnlinkEntry(old_entry)) {
    old_entry->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
    if (freed) {
      cache.AppendColdTailLocked(old_entry);
    } else {
      old_entry->heat.store(0, std::memory_order_relaxed);
      cache.PushColdHeadLocked(old_entry);
    }
  }
  LeaveLockPair(cache.list_lock());
  return kOk;
}

}  // namespace trelun
