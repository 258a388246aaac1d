// Pinning, allocation and eviction of the 16 KiB blocks of the buffer
// cache. A pinned copy is never taken as a victim; a copy released while
// pinned (block number 0) is freed by its last unpin.
#include <cstddef>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/row_block.h"
#include "platform/clock.h"
#include "server/storage/blocks/cached_block_descriptor.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_room_wait.h"
#include "server/storage/cache/forgotten_copy.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/cache_workload_counters.h"

namespace trelun {
namespace {

// A request for a block first tries to pin the copy its descriptor names; failing that, it takes a
// free or evictable copy from the tail of the cold list and binds it to the block. Eviction looks
// at a copy without its line lock, then settles the matter under that lock, the same one under
// which pins are counted. The allocation lock comes first and the directory lock second, while
// list and line locks are held only for short stretches inside them. Changed copies cannot be
// evicted, so a request short of room pushes them to the flush half and tries again. Whole cache
// blocks can also be lent out as file blocks, which leave the lists until they are given back.
constexpr const char* kCheckName = "CBufferCacheManage::CheckCacheBlockCore";
constexpr const char* kAllocName = "CBufferCacheManage::AllocCacheBlock";
constexpr const char* kVictimName = "CBufferCacheManage::FindLruVictim";
constexpr const char* kFileBlockName = "CBufferCacheManage::AllocCacheFileBlock";
constexpr uint32_t kAddressRetryMs = 16;
constexpr uint64_t kFileBlockGiveUpMs = 60000;
// A wait of exactly 1800 seconds is still silent; the trace starts at 1801.
constexpr int32_t kLongPinSeconds = 1800;
// Pushing stops once more than 2048 flushes of a file kind are queued; at exactly 2048 it still
// goes on.
constexpr int32_t kPipelineRoom = 2048;
// Passes from UnpinEntry to ReleaseCacheBlock to say that the last pin freed the copy, which must
// now go back to the cold list.
constexpr int32_t kReleasedWhilePinned = -3;
// Looks at the copy a descriptor names while each one looked at is
// handed over to another before it is pinned; kNoNamedCopy: none to pin.
constexpr int32_t kHolderLooks = 8;
constexpr int32_t kNoNamedCopy = -4;

// Gives a descriptor without an address one second chance after 16 ms. The sleep happens under
// whatever locks the caller holds.
bool HasAddress(CachedBlockDescriptor* descriptor) {
  if (descriptor->DataAddress() != nullptr) return true;
  platform::SleepMs(kAddressRetryMs);
  return descriptor->DataAddress() != nullptr;
}

// The entry pointer alone decides; the hold kind is fetched because GetHolder returns both, and is
// not compared.
bool BoundTo(CachedBlockDescriptor* descriptor, const CacheBlockEntry* entry) {
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  return bound == entry;
}


}  // namespace

// The read is atomic because a holder may be writing the image meanwhile. It is relaxed, so a
// caller that needs the last holder's writes must first read the pin count with acquire order, as
// JudgeVictim does.
uint8_t CBufferCacheManage::ImageByte(const CacheBlockEntry* entry, size_t offset) const {
  return std::atomic_ref<uint8_t>(ImageOf(entry)[offset]).load(std::memory_order_relaxed);
}

// The caller found the entry without a lock, so its identity is checked again under the line lock
// before the pin is counted; otherwise a copy reassigned in between would be pinned for the wrong
// block. Block 0 is refused because a copy released while pinned carries that number.
int32_t CBufferCacheManage::PinEntry(CacheBlockEntry* entry, uint32_t block_number, uint8_t file_number,
                                     uint8_t* heat) {
  CSessionCriticalPtr guard(LineLock(entry), nullptr);
  if (block_number == 0 || !entry->Holds(file_number, block_number)) return -1;
  entry->pins.fetch_add(1, std::memory_order_relaxed);
  const int32_t uses = entry->use_count.fetch_add(1, std::memory_order_relaxed) + 1;
  *heat = 0;
  // Heat is reported on every 16th use only. AssignVictim starts the count at 1, so the 15th later
  // pin makes it 16, raises heat from 0 to 1 and returns 1; the next 15 pins return 0.
  if (uses % 16 == 0) *heat = static_cast<uint8_t>(entry->heat.fetch_add(1, std::memory_order_relaxed) + 1);
  return kOk;
}

// Gives back one pin if the entry still stands for the caller's block. A release whose numbers no
// longer match changes nothing and still returns kOk, so callers need not know that the copy was
// reassigned.
int32_t CBufferCacheManage::UnpinEntry(SessionTransaction* session, CacheBlockEntry* entry, uint32_t block_number,
                                       uint8_t file_number) {
  if (entry->kind.load(std::memory_order_relaxed) == CacheBlockKind::kIndexTrunk) return kOk;
  CSessionCriticalPtr guard(LineLock(entry), CoreOf(session));
  // A copy released while pinned has block number 0 but keeps its file number, so its remaining
  // holders pass this test and can count their pins down.
  if (entry->file_number.load(std::memory_order_relaxed) != file_number) return kOk;
  const uint32_t held = entry->block_number.load(std::memory_order_relaxed);
  const uint16_t pins = entry->pins.load(std::memory_order_relaxed);
  // Pins drop with release order: the victim search reads the image of an
  // unpinned copy without the line lock, and must see what the holder of
  // the last pin wrote into it.
  if (held == block_number && held != 0) {
    // An extra release at zero leaves zero; without the test the 16-bit count would wrap to 65535
    // and the copy could no longer be evicted.
    if (pins > 0) entry->pins.store(pins - 1, std::memory_order_release);
    return kOk;
  }
  if (held == 0 && pins > 0) {
    // With two pins on a released copy, the first unpin stores 1 and returns kOk; the second
    // stores 0, forgets the image, clears the file number and returns kReleasedWhilePinned.
    entry->pins.store(pins - 1, std::memory_order_release);
    // With a read still coming into it, the read's end frees it.
    if (pins == 1 && entry->reads_in_flight.load(std::memory_order_relaxed) == 0) {
      ForgetCachedCopy(ImageOf(entry));
      entry->file_number.store(0, std::memory_order_release);
      entry->SetLoadState(kCopyFree);
      return kReleasedWhilePinned;
    }
  }
  return kOk;
}

// Settles the entry's place in the lists once it is pinned. A due heat promotes a cold or hot
// copy; a touch without heat promotes only a hot one, so a cold copy has to earn its move through
// repeated use. Copies in other states just get a new time stamp.
void CBufferCacheManage::AfterPin(SessionTransaction* session, CacheBlockEntry* entry, uint8_t heat, bool touch) {
  const CacheListState state = entry->list_state.load(std::memory_order_acquire);
  if (state == CacheListState::kCold || state == CacheListState::kHot) {
    if (heat != 0) {
      PromoteEntry(session, entry, heat);
    } else if (touch && state == CacheListState::kHot) {
      PromoteEntry(session, entry, 255);
    }
  } else {
    entry->last_use.store(Now(), std::memory_order_relaxed);
  }
}

// Pins first and checks the descriptor afterwards, since only a pinned copy cannot be handed over
// any more. On return *pinned is true only together with kOk, and the CachePin is filled in only
// then. kPinCachedBlockFailed lets PinNamedCopy look again, while kCacheLoadError ends its search.
int32_t CBufferCacheManage::PinHeld(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                    CacheBlockEntry* entry, uint8_t file_number, uint32_t block_number,
                                    CachePin* pin, bool touch, bool* pinned) {
  *pinned = false;
  // Trunk copies are used without a pin count, so only their address has to be there.
  if (entry->kind.load(std::memory_order_relaxed) == CacheBlockKind::kIndexTrunk) {
    if (!HasAddress(descriptor)) {
      Trace(kCheckName, kLogCheckBlockPointerEmpty, file_number, static_cast<int32_t>(block_number));
      return kCacheLoadError;
    }
    *pinned = true;
  } else {
    uint8_t heat = 0;
    if (PinEntry(entry, block_number, file_number, &heat) != kOk) return kPinCachedBlockFailed;
    *pinned = true;
    // The pin is undone through ReleaseCacheBlock and not by a bare decrement: if the copy was
    // dropped meanwhile, this may be its last pin, and then it must be freed and put back on the
    // cold list.
    if (!BoundTo(descriptor, entry)) {
      // Dropped or handed over between the look and the pin: this copy no
      // longer stands for the descriptor.
      ReleaseCacheBlock(session, entry, kHoldLruSlot, 0, file_number, block_number);
      *pinned = false;
      return kPinCachedBlockFailed;
    }
    if (!HasAddress(descriptor)) {
      Trace(kCheckName, kLogCheckBlockPointerEmptyInBufferCacheAlloc, file_number, static_cast<int32_t>(block_number));
      ReleaseCacheBlock(session, entry, kHoldLruSlot, 0, file_number, block_number);
      *pinned = false;
      return kCacheLoadError;
    }
    // Comes after both checks, so a pin that is undone does not move the copy up.
    AfterPin(session, entry, heat, touch);
  }
  pin->entry = entry;
  pin->load_state = &entry->load_state;
  pin->slot = 0;
  return kOk;
}

// The quick path, taken without the allocation lock. It assigns nothing: any mismatch is returned
// as a failure, on which AllocCacheBlock goes on to a full allocation.
int32_t CBufferCacheManage::CheckCacheBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                                uint8_t file_number, uint32_t block_number, CachePin* pin,
                                                bool touch) {
  if (descriptor == nullptr) return -1;
  void* bound = nullptr;
  uint8_t hold = 0;
  descriptor->GetHolder(&bound, &hold);
  if (hold == kHoldFifoPiece) return CheckFifoBlockCore(session, descriptor, file_number, block_number, pin, true);
  auto* entry = static_cast<CacheBlockEntry*>(bound);
  // Both tests come before the first read through the pointer, because until then it is not known
  // to point at an entry of the directory.
  if (hold != kHoldLruSlot || !InDirectory(entry)) return kPinDataBlockFailed;
  // An unlocked look that saves the line lock on a clear mismatch; PinEntry repeats the identity
  // check under the lock.
  if (entry->IsFree() || !entry->Holds(file_number, block_number)) return kPinDataBlockFailed;
  bool pinned = false;
  return PinHeld(session, descriptor, entry, file_number, block_number, pin, touch, &pinned);
}

// Turns a free copy into the copy of a new block. The caller holds the allocation lock and has
// seen that the entry is free. Identity and counters are set under the line lock, and the entry
// takes its place in a list only after that lock is dropped.
void CBufferCacheManage::AssignVictim(SessionTransaction* session, CacheBlockEntry* entry,
                                      CachedBlockDescriptor* descriptor, uint8_t file_number, CacheBlockKind kind,
                                      uint32_t block_number, bool load, int32_t now, CachePin* pin) {
  lru_allocations_.fetch_add(1, std::memory_order_relaxed);
  {
    CSessionCriticalPtr line(LineLock(entry), CoreOf(session));
    // Trunk nodes stay until they are dropped and are never unpinned, so
    // they are never counted as pinned either.
    entry->pins.store(kind == CacheBlockKind::kIndexTrunk ? 0 : 1, std::memory_order_relaxed);
    // A copy still to be read starts as kCopyLoading, which keeps both JudgeVictim and
    // RequeueIfChanged away from an image that is not there yet.
    entry->SetLoadState(load ? kCopyLoading : kCopyLoaded);
    entry->block_number.store(block_number, std::memory_order_relaxed);
    // Stored after pins, load state and block number, with release order: a thread that reads the
    // new file number with acquire order, as RequeueIfChanged does, sees those three as well.
    entry->file_number.store(file_number, std::memory_order_release);
    entry->kind.store(kind, std::memory_order_relaxed);
    entry->use_count.store(1, std::memory_order_relaxed);
    entry->heat.store(0, std::memory_order_relaxed);
    entry->last_use.store(now, std::memory_order_relaxed);
    // The descriptor is bound last and still inside the line lock, so a reader that reaches the
    // entry through it cannot get past PinEntry until the fields above are set.
    if (descriptor != nullptr) descriptor->SetHolder(entry, kHoldLruSlot, ImageOf(entry));
  }
  // A trunk node moves to a list of its own, where the victim search, which walks the cold list,
  // does not go.
  if (kind == CacheBlockKind::kIndexTrunk) {
    CSessionCriticalPtr guard(list_lock_, CoreOf(session));
    UnlinkEntry(entry);
    PushHead(trunk_head_, nullptr, entry);
    entry->list_state.store(CacheListState::kTrunk, std::memory_order_relaxed);
  } else {
    // Other copies start at the cold head, the end farthest from where victims are sought.
    MoveToColdHead(session, entry);
  }
  pin->entry = entry;
  pin->load_state = &entry->load_state;
  pin->slot = 0;
  pin->newly_assigned = true;
}

// An exchange (a compaction's new copy taking the old one's place) does not
// take the allocation lock: the copy looked at may be handed over and
// released before it is pinned. The descriptor names the new copy by then,
// and that one is pinned. Only a descriptor that names no copy, or the same
// unusable one twice, is given a new one: binding a fresh copy over the new
// one would lose it, and its changes, to a read of the block from the file.
int32_t CBufferCacheManage::PinNamedCopy(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                         uint8_t file_number, uint32_t block_number, CachePin* pin) {
  void* looked = nullptr;
  // Suppose the first look finds copy A and its pin fails because the descriptor was just bound to
  // B. The second look finds B, which differs from A, and pins it. Had it found A again, the loop
  // would end and a new copy would be assigned.
  for (int32_t look = 0; look < kHolderLooks; ++look) {
    void* bound = nullptr;
    uint8_t hold = 0;
    descriptor->GetHolder(&bound, &hold);
    if (bound == nullptr || (look > 0 && bound == looked)) break;
    looked = bound;
    auto* entry = static_cast<CacheBlockEntry*>(bound);
    if (hold != kHoldLruSlot || !InDirectory(entry) || entry->IsFree() || !entry->Holds(file_number, block_number)) {
      continue;
    }
    bool pinned = false;
    const int32_t rc = PinHeld(session, descriptor, entry, file_number, block_number, pin, false, &pinned);
    // A load error also ends the search, so no fresh copy is bound over one that is present but
    // has no address.
    if (rc == kOk || pinned || rc == kCacheLoadError) return rc;
  }
  return kNoNamedCopy;
}

// Makes one attempt and never waits for room: kNoVictimNow tells AllocCacheBlock that nothing
// could be evicted. The descriptor is looked at again under the allocation lock, because another
// session may have bound a copy since the quick check; skipping that could give one block two
// copies.
int32_t CBufferCacheManage::AllocCacheBlockCore(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                                uint8_t file_number, CacheBlockKind kind, uint32_t block_number,
                                                CachePin* pin, bool load) {
  CSessionCriticalPtr guard(allocation_lock_, CoreOf(session));
  const int32_t now = Now();
  pin->newly_assigned = false;
  if (descriptor != nullptr) {
    const int32_t rc = PinNamedCopy(session, descriptor, file_number, block_number, pin);
    if (rc != kNoNamedCopy) return rc;
  }
  for (;;) {
    CacheBlockEntry* candidate = cold_tail_.load(std::memory_order_acquire);
    // Freed copies are put at the cold tail, so a free tail entry spares the walk through the
    // list.
    if (candidate == nullptr || !candidate->IsFree()) {
      if (FindLruVictim(session, &candidate, now) != kOk) return kNoVictimNow;
    }
    // An entry in state kSystem is lent out as a file block and must not be given a new identity.
    // It is unlinked, the count that bounds the list walks is lowered with it, and the search
    // starts over.
    if (candidate->list_state.load(std::memory_order_acquire) == CacheListState::kSystem) {
      CSessionCriticalPtr list(list_lock_, CoreOf(session));
      UnlinkFrom(cold_head_, &cold_tail_, candidate);
      cold_count_.fetch_sub(1, std::memory_order_relaxed);
      continue;
    }
    if (!candidate->IsFree()) continue;
    AssignVictim(session, candidate, descriptor, file_number, kind, block_number, load, now, pin);
    CountCacheWorkload(CacheWorkload::kAllocation);
    return kOk;
  }
}

// The locked half of an eviction. Everything is read afresh, and the file is asked while the line
// lock is held, so no pin can slip in between its consent and the clearing of the entry. True
// means that the entry is free on return.
bool CBufferCacheManage::AskFileToRelease(SessionTransaction* session, CacheBlockEntry* entry) {
  CSessionCriticalPtr line(LineLock(entry), CoreOf(session));
  const uint8_t file = entry->file_number.load(std::memory_order_relaxed);
  const uint32_t block = entry->block_number.load(std::memory_order_relaxed);
  const uint16_t pins = entry->pins.load(std::memory_order_relaxed);
  if (file == 0) return true;
  // Block 0 with a file number belongs to a copy released while pinned, which its last unpin
  // frees. Without a file table no one can consent, so only copies that are already free can be
  // used.
  if (pins != 0 || block == 0 || settings_.files == nullptr) return false;
  // A read in flight still writes into the image, so the memory cannot go to another block yet.
  if (entry->reads_in_flight.load(std::memory_order_relaxed) != 0) return false;
  if (settings_.files->ReleaseCachedBlock(file, block, entry, pins) != kOk) return false;
  ForgetCachedCopy(ImageOf(entry));
  entry->SetLoadState(kCopyFree);
  entry->block_number.store(0, std::memory_order_relaxed);
  entry->pins.store(0, std::memory_order_relaxed);
  // Cleared last and with release order, because file number 0 is what reads as free: whoever sees
  // it with acquire order also sees the forgotten image and the zero block number.
  entry->file_number.store(0, std::memory_order_release);
  return true;
}

// Runs the cheap tests without the line lock and asks the file only when all of them pass. A wrong
// yes here does no harm to pins or reads, as AskFileToRelease checks those again under the lock.
bool CBufferCacheManage::JudgeVictim(SessionTransaction* session, CacheBlockEntry* entry, int32_t now) {
  if (entry->IsFree()) return true;
  // Acquire pairs with the release store in UnpinEntry, so once zero is read, the image bytes
  // tested below include the last holder's writes.
  if (entry->pins.load(std::memory_order_acquire) != 0) {
    const int32_t since = now - entry->last_use.load(std::memory_order_relaxed);
    // With now at 10000 and last_use at 8000, since is 2000 and a line is traced; last_use then
    // becomes 10000, so the next line comes after 11800 at the earliest.
    if (entry->block_number.load(std::memory_order_relaxed) == 0 && since > kLongPinSeconds) {
      Trace(kVictimName, kLogReleasedCacheBlockStillPinnedAfter,
            since, entry->file_number.load(std::memory_order_relaxed), entry->index);
      entry->last_use.store(now, std::memory_order_relaxed);  // one line per interval
    }
    return false;
  }
  if (entry->LoadState() == kCopyLoading) return false;
  // Only an unlocked copy may go: a mutex or merge lock lives in the image.
  if (ImageByte(entry, offsetof(BlockHeader, BlockLockMode)) != 0) return false;
  // A changed or queued image holds data the file may not have yet, so it stays until the flush is
  // done.
  if (ImageByte(entry, offsetof(BlockHeader, FlushQueued)) != 0 ||
      ImageByte(entry, offsetof(BlockHeader, Dirty)) != 0) {
    return false;
  }
  return AskFileToRelease(session, entry);
}

// Moves the entries that the search passed over to the head, so the next search does not walk them
// again. A list A B V C D with victim V becomes C D A B V. It also works when V is the head: V C D
// becomes C D V.
void CBufferCacheManage::RotateToTail(SessionTransaction* session, CacheBlockEntry* victim) {
  CSessionCriticalPtr guard(list_lock_, CoreOf(session));
  CacheBlockEntry* tail = cold_tail_.load(std::memory_order_relaxed);
  // The list lock was free since the victim was judged, so its state is checked again; relinking
  // an entry that has left the cold list would tie two lists together.
  if (victim == tail || victim->list_state.load(std::memory_order_relaxed) != CacheListState::kCold) return;
  CacheBlockEntry* first_skipped = victim->next.load(std::memory_order_relaxed);
  if (first_skipped == nullptr) return;
  CacheBlockEntry* old_head = cold_head_.load(std::memory_order_relaxed);
  // [first_skipped .. tail] moves in front of the old head.
  victim->next.store(nullptr, std::memory_order_relaxed);
  cold_tail_.store(victim, std::memory_order_release);
  first_skipped->previous.store(nullptr, std::memory_order_relaxed);
  tail->next.store(old_head, std::memory_order_relaxed);
  old_head->previous.store(tail, std::memory_order_relaxed);
  cold_head_.store(first_skipped, std::memory_order_release);
}

// Walks from the cold tail towards the head and stops at the first copy that is free or can be
// freed. On success that copy is free and, if still cold, stands at the tail; on failure *victim
// is left as it was.
int32_t CBufferCacheManage::FindLruVictim(SessionTransaction* session, CacheBlockEntry** victim, int32_t now) {
  // Bounds the walk: with 100 cold copies there are at most 100 looks, restarts from the tail
  // included, so entries that keep moving cannot hold the loop forever.
  int32_t steps = cold_count_.load(std::memory_order_acquire);
  CacheBlockEntry* entry = nullptr;
  {
    CSessionCriticalPtr guard(list_lock_, CoreOf(session));
    entry = cold_tail_.load(std::memory_order_relaxed);
  }
  while (entry != nullptr && steps-- > 0) {
    CacheBlockEntry* previous = nullptr;
    {
      CSessionCriticalPtr guard(list_lock_, CoreOf(session));
      if (entry->list_state.load(std::memory_order_relaxed) != CacheListState::kCold) {
        // Moved off the cold list meanwhile: start again from the tail.
        entry = cold_tail_.load(std::memory_order_relaxed);
        continue;
      }
      // Fetched before the entry is judged, since the list lock is not held during JudgeVictim,
      // which takes the line lock and may call into the file.
      previous = entry->previous.load(std::memory_order_relaxed);
    }
    if (entry->list_state.load(std::memory_order_acquire) != CacheListState::kSystem &&
        JudgeVictim(session, entry, now)) {
      RotateToTail(session, entry);
      *victim = entry;
      return kOk;
    }
    entry = previous;
  }
  return kNoReleasableCacheBlock;
}

// An ordinary release touches no list; only the last unpin of a dropped copy goes on to
// ReturnFreedEntry, by which time UnpinEntry has let go of the line lock.
void CBufferCacheManage::ReleaseCacheBlock(SessionTransaction* session, CacheBlockEntry* entry, uint8_t hold_kind,
                                           uint8_t /*slot*/, uint8_t file_number, uint32_t block_number) {
  if (hold_kind != kHoldLruSlot || !InDirectory(entry)) return;
  if (UnpinEntry(session, entry, block_number, file_number) != kReleasedWhilePinned) return;
  ReturnFreedEntry(session, entry);
}

// Puts the entry at the cold tail, the first place AllocCacheBlockCore looks. If UnlinkEntry
// reports false, nothing is appended.
void CBufferCacheManage::ReturnFreedEntry(SessionTransaction* session, CacheBlockEntry* entry) {
  CSessionCriticalPtr guard(list_lock_, CoreOf(session));
  if (UnlinkEntry(entry)) {
    entry->list_state.store(CacheListState::kCold, std::memory_order_relaxed);
    AppendColdTailLocked(entry);
  }
}

// The untyped form of the release: pin_mode carries the hold kind, flag the file number and
// pin_value the block number.
void CBufferCacheManage::ReleaseCacheBlock(void* holder, void* block, uint8_t pin_mode, uint8_t slot, uint8_t flag,
                                           uint32_t pin_value) {
  ReleaseHeld(static_cast<SessionTransaction*>(holder), block, pin_mode, slot, flag, pin_value);
}

void CBufferCacheManage::ReleaseHeld(SessionTransaction* session, void* held, uint8_t hold_kind, uint8_t slot,
                                     uint8_t file_number, uint32_t block_number) {
  if (hold_kind == kHoldFifoPiece) {
    ReleaseFifoPiece(session, held, file_number, block_number);
    return;
  }
  ReleaseCacheBlock(session, static_cast<CacheBlockEntry*>(held), hold_kind, slot, file_number, block_number);
}

// Tries the quick check, then waits for room if need be. The touch flag matters only to the quick
// check.
int32_t CBufferCacheManage::AllocCacheBlock(SessionTransaction* session, CachedBlockDescriptor* descriptor,
                                            uint8_t file_number, CacheBlockKind kind, uint32_t block_number,
                                            int32_t size, CachePin* pin, bool load, bool touch) {
  // Cleared up front because a hit on an LRU copy does not set it, and a reused CachePin could
  // otherwise still say that the copy is new.
  pin->newly_assigned = false;
  CountCacheWorkload(CacheWorkload::kLogicalRead);
  if (CheckCacheBlockCore(session, descriptor, file_number, block_number, pin, touch) == kOk) return kOk;
  if (size != formats::kCacheBlockSize) return AllocFifoBlock(session, descriptor, file_number, block_number, size, pin, load);
  const RoomWaitTexts texts{
      kAllocName, 121004002,
      LocalText("分配数据块缓存很慢(%lld毫秒)，请增加LRU内存，文件号：%d，块号：%d，大小：%d",
                "Allocate data block cache very low(%lld millisecond), please increase LRU memory, file "
                "number: %d, block number: %d, size: %d"),
      121004001,
      LocalText("分配数据块缓存失败，文件号：%d，块号：%d，大小：%d",
                "Failed to allocate data block cache, file number: %d, block number: %d, size: %d")};
  // The first callback is the attempt to repeat; the second queues changed cold copies, which
  // become evictable once written. Each takes the allocation lock for itself.
  return WaitForRoom(
      *this, session, kCacheLruQueue, RoomWaitWay{.honour_stop = true}, texts, file_number, block_number, size,
      [&] { return AllocCacheBlockCore(session, descriptor, file_number, kind, block_number, pin, load); },
      [&] { PushDirtyLruBlocks(session); });
}

// Hands a changed copy to the flush half if it is idle: loaded, unpinned and unlocked. True means
// it was requeued, and only then should *file_kind be relied on.
bool CBufferCacheManage::RequeueIfChanged(SessionTransaction* session, CacheBlockEntry* entry, IFlushPipeline& flush,
                                          ICachedFiles& files, uint8_t* file_kind) {
  const uint8_t file = entry->file_number.load(std::memory_order_acquire);
  const uint32_t block = entry->block_number.load(std::memory_order_acquire);
  const bool flagged = ImageByte(entry, offsetof(BlockHeader, FlushQueued)) != 0 ||
                       ImageByte(entry, offsetof(BlockHeader, Dirty)) != 0;
  if (file == 0 || block == 0 || entry->LoadState() == kCopyLoading ||
      entry->pins.load(std::memory_order_acquire) != 0 ||
      ImageByte(entry, offsetof(BlockHeader, BlockLockMode)) != 0 || !flagged) {
    return false;
  }
  // The order matters: Standing fills in *file_kind, which the other two tests use. The last one
  // keeps a block that is already waiting from being queued twice.
  if (files.Standing(file, file_kind) != CachedFileStanding::kOpen ||
      (*file_kind != kCachedTableFileKind && *file_kind != kCachedIndexFileKind) ||
      flush.IsBlockFlushPending(*file_kind, file, block)) {
    return false;
  }
  files.RequeueBlockFlush(session, file, block);
  return true;
}

// Works from the cold tail, so the copies next in line for eviction are written first. It does
// nothing while either file kind already has more than 2048 flushes queued.
void CBufferCacheManage::PushDirtyLruBlocks(SessionTransaction* session) {
  IFlushPipeline* flush = flush_half();
  ICachedFiles* files = settings_.files;
  if (flush == nullptr || files == nullptr) return;
  if (flush->PipelineLength(kCachedTableFileKind) > kPipelineRoom ||
      flush->PipelineLength(kCachedIndexFileKind) > kPipelineRoom) {
    return;
  }
  CSessionCriticalPtr guard(allocation_lock_, CoreOf(session));
  int32_t steps = cold_count_.load(std::memory_order_acquire);
  CacheBlockEntry* entry = cold_tail_.load(std::memory_order_acquire);
  while (entry != nullptr && steps-- > 0) {
    CacheBlockEntry* previous = nullptr;
    {
      CSessionCriticalPtr list(list_lock_, CoreOf(session));
      previous = entry->previous.load(std::memory_order_relaxed);
    }
    uint8_t file_kind = 0;
    // The length is measured again only after a requeue, and only for the kind that just grew.
    if (RequeueIfChanged(session, entry, *flush, *files, &file_kind) && flush->PipelineLength(file_kind) > kPipelineRoom) {
      return;
    }
    entry = previous;
  }
}

// Goes through the whole directory and not just the cold list, so hot and trunk copies are
// covered, and it has no pipeline limit. The result counts LRU copies and FIFO pieces together.
int32_t CBufferCacheManage::QueueChangedBlocks(SessionTransaction* session) {
  IFlushPipeline* flush = flush_half();
  ICachedFiles* files = settings_.files;
  if (flush == nullptr || files == nullptr) return 0;
  CSessionCriticalPtr guard(allocation_lock_, CoreOf(session));
  int32_t queued = 0;
  for (uint32_t i = 0; i < entry_count_; ++i) {
    uint8_t file_kind = 0;
    if (RequeueIfChanged(session, &directory_[i], *flush, *files, &file_kind)) ++queued;
  }
  // Dropped before the FIFO pieces are queued, so the allocation lock is not held while the FIFO
  // lock is taken.
  guard.Unlock();
  return queued + QueueChangedPieces(session);
}

// Unlinks a block from the chain of free blocks, whose forward links lie in the region and whose
// back links lie in the directory; 0 ends it both ways. Taking 9 out of 5, 9, 12 makes 12 follow 5
// and 5 precede 12. The caller holds the directory lock.
void CBufferCacheManage::TakeOutOfFreeChain(uint32_t block) {
  CacheBlockEntry& entry = directory_[block];
  const int32_t previous = entry.chain_previous;
  const uint32_t next = *region_.NextBlockEntry(block);
  if (previous != 0) {
    *region_.NextBlockEntry(static_cast<uint32_t>(previous)) = next;
  } else {
    header()->FreeBlockHead = static_cast<int32_t>(next);
  }
  if (next > 0 && next < entry_count_) directory_[next].chain_previous = previous;
  *region_.NextBlockEntry(block) = 0;
}

// Lends a whole cache block out as a file block, whose number is the entry's directory index. The
// entry stays off the lists until FreeFileBlock returns it. Waiting is done here, with both locks
// dropped before each wait.
int32_t CBufferCacheManage::AllocCacheFileBlock(SessionTransaction* session, uint32_t* block) {
  CoreSessionContext* core = CoreOf(session);
  CLockQueueManage* queues = settings_.queues;
  bool queued = false;
  uint64_t start_ns = clock_->MonotonicNs();
  bool collectors_woken = false;
  uint64_t woken_at = 0;
  for (;;) {
    CSessionCriticalPtr allocation(allocation_lock_, core);
    CSessionCriticalPtr directory(directory_lock_, core);
    CacheBlockEntry* taken = cold_tail_.load(std::memory_order_acquire);
    int32_t search = kOk;
    if (taken == nullptr || !taken->IsFree()) search = FindLruVictim(session, &taken, Now());
    if (search == kOk) {
      // A queued session takes itself out of the queue; one that got its block at once wakes the
      // queue instead. Being queued implies that queues is not null.
      if (queued) queues->LeaveQueue(session, kCacheLruQueue, 0, &WaiterOf(*session, kCacheLruQueue), true);
      else if (queues != nullptr) queues->WakeQueue(kCacheLruQueue, 0);
      {
        CSessionCriticalPtr list(list_lock_, core);
        UnlinkEntry(taken);
        // Set under the list lock, where FindLruVictim tests for kCold, so a walk that still holds
        // this entry notices that it has left.
        taken->list_state.store(CacheListState::kSystem, std::memory_order_relaxed);
      }
      taken->SetLoadState(kCopyFree);
      taken->block_number.store(0, std::memory_order_relaxed);
      taken->file_number.store(0, std::memory_order_release);
      TakeOutOfFreeChain(static_cast<uint32_t>(taken->index));
      *block = static_cast<uint32_t>(taken->index);
      return kOk;
    }
    // Both locks go before a wait, so they are taken again in order.
    directory.Unlock();
    allocation.Unlock();
    if (!queued) {
      if (session == nullptr || queues == nullptr) return kPinDataBlockFailed;
      LockWaiter& waiter = WaiterOf(*session, kCacheLruQueue);
      waiter.mode = kWaitPlain;
      const int32_t rc = queues->EnterQueue(session, kCacheLruQueue, 0, false, &waiter, 0,
                                            DeadlineAfter(*clock_, kFileBlockGiveUpMs, kPinDataBlockFailed));
      // Out of memory returns without LeaveQueue; every other failure leaves the queue first.
      if (rc == kOutOfMemory) return rc;
      queued = true;
      if (rc != kOk) {
        queues->LeaveQueue(session, kCacheLruQueue, 0, &waiter, true);
        return rc;
      }
      // The clock restarts once the session is queued, so time spent in EnterQueue does not count,
      // and the next attempt follows without a sleep.
      start_ns = clock_->MonotonicNs();
      continue;
    }
    const uint64_t elapsed = ElapsedMs(*clock_, &start_ns);
    if (!collectors_woken && elapsed > kCollectorWakeAfterMs) {
      collectors_woken = true;
      woken_at = elapsed;
      if (IFlushPipeline* flush = flush_half()) flush->WakeFlushCollectors();
    } else if (collectors_woken && elapsed - woken_at > kRoomWarnEveryMs) {
      woken_at = elapsed;
      if (IFlushPipeline* flush = flush_half()) flush->WakeFlushCollectors();
    } else if (elapsed > kFileBlockGiveUpMs) {
      // Reached only on a pass where no collector wake was due, so a pass that wakes them is
      // followed by another attempt even after 60 seconds.
      queues->LeaveQueue(session, kCacheLruQueue, 0, &WaiterOf(*session, kCacheLruQueue), true);
      Trace(kFileBlockName, kLogFailedAllocateSystemDataBlockCache, search);
      return kPinDataBlockFailed;
    }
    // The wait has a time limit, so a wake that does not come costs one poll interval and not the
    // whole request.
    session->wake_event.Wait(kRoomPollMs);
  }
}

// Undoes AllocCacheFileBlock. Block 0 is refused, since 0 means the end of the free chain.
void CBufferCacheManage::FreeFileBlock(SessionTransaction* session, uint32_t block) {
  if (block == 0 || block >= entry_count_) return;
  CSessionCriticalPtr directory(directory_lock_, CoreOf(session));
  CacheBlockEntry& entry = directory_[block];
  entry.kind.store(CacheBlockKind::kNone, std::memory_order_relaxed);
  entry.heat.store(0, std::memory_order_relaxed);
  entry.pins.store(0, std::memory_order_relaxed);
  entry.block_number.store(0, std::memory_order_relaxed);
  entry.file_number.store(0, std::memory_order_relaxed);
  entry.SetLoadState(kCopyFree);
  entry.use_count.store(0, std::memory_order_relaxed);
  entry.last_use.store(0, std::memory_order_relaxed);
  entry.chain_previous = 0;
  // Must follow the resets above: once on the cold tail, the entry can be picked by
  // AllocCacheBlockCore, which does not take the directory lock.
  AppendColdTail(session, &entry);
  const int32_t head = header()->FreeBlockHead;
  // Freeing block 7 while 3 heads the chain gives 3 the back link 7, makes 3 follow 7 and puts 7
  // in the header.
  if (head > 0 && static_cast<uint32_t>(head) < entry_count_) directory_[head].chain_previous = static_cast<int32_t>(block);
  *region_.NextBlockEntry(block) = static_cast<uint32_t>(head);
  header()->FreeBlockHead = static_cast<int32_t>(block);
}

}  // namespace trelun
