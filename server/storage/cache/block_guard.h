#pragma once
// CacheBlockGuard: a caller's one pinned cache copy of one file block, and
// the operations that bind it: pin the block's copy or get a new one, have
// a missing copy read by the persistence service (LoadBlock, or without
// waiting AheadLock), and release the pin. Every binding first releases
// what the guard held. A block of another size than 16 KiB is held as a
// piece of the cache's FIFO area.
#include <cstdint>

#include "formats/cached_file.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace trelun {

class CachedBlockDescriptor;

struct CacheBlockGuard {
  explicit CacheBlockGuard(CBufferCacheManage* manager) : cache(manager) {}
  ~CacheBlockGuard() { Release(session); }
  CacheBlockGuard(const CacheBlockGuard&) = delete;
  CacheBlockGuard& operator=(const CacheBlockGuard&) = delete;

  // A copy the caller is about to fill: marked loaded at once. A copy of
  // the block that a read left unloaded (failed, or still coming) is
  // dropped for a new one. 0 or the allocation's failure.
  [[nodiscard]] int32_t HoldNewBlock(SessionTransaction* holder, CachedBlockDescriptor* descriptor,
                                     uint8_t node_type);
  // A table block without a descriptor; sets the data address.
  [[nodiscard]] int32_t HoldBlockByNumber(SessionTransaction* holder, uint8_t file, uint32_t block, int32_t size);
  int32_t Release(SessionTransaction* holder);

  bool holds() const {
    return (hold_kind == kHoldLruSlot && held != nullptr) || (hold_kind == kHoldFifoPiece && piece != nullptr);
  }
  // The LRU entry or the FIFO piece the guard pins.
  void* holder() const { return hold_kind == kHoldFifoPiece ? static_cast<void*>(piece) : static_cast<void*>(held); }

  CachedBlockDescriptor* descriptor = nullptr;
  uint8_t* data = nullptr;
  CacheBlockEntry* held = nullptr;       // an LRU copy
  formats::FifoPiece* piece = nullptr;  // or a FIFO piece
  CBufferCacheManage* cache = nullptr;
  SessionTransaction* session = nullptr;
  uint32_t block_number = 0;
  uint8_t hold_kind = kHoldNothing;
  uint8_t slot = 0;
  uint8_t file_number = 0;
};

// Whether the guard pins the copy the descriptor stands for now (a copy
// exchanged since the guard was bound is another one).
bool HoldsCurrentCopy(const CacheBlockGuard& guard, const CachedBlockDescriptor* descriptor);
// The same, and that copy is loaded and still holds the block it pins:
// what LoadBlock would find without pinning anew.
bool HoldsLoadedCopy(const CacheBlockGuard& guard, CachedBlockDescriptor* descriptor);

// Pins the block's loaded copy, reading it when missing: 0, 25 (the
// descriptor disagrees with the Map entry), 4 (no cache offset), 360, or
// the failure of the allocation or of the load request.
[[nodiscard]] int32_t LoadBlock(CacheBlockGuard& guard, SessionTransaction* session,
                                CachedBlockDescriptor* descriptor, const formats::MapEntry& map, uint8_t node_type,
                                bool touch);
// Starts the read of a missing block without waiting; the guard keeps the
// pin. 0 (also when the request failed), 25, 4, or the allocation's failure.
[[nodiscard]] int32_t AheadLock(CacheBlockGuard& guard, SessionTransaction* session,
                                CachedBlockDescriptor* descriptor, const formats::MapEntry& map, uint8_t node_type);
// Re-pins the descriptor's existing copy without allocating: 0 when it is
// pinned and loaded; 361 when there is none or it is not loaded.
[[nodiscard]] int32_t PinResidentBlock(CacheBlockGuard& guard, SessionTransaction* session,
                                       CachedBlockDescriptor* descriptor, bool touch);
// Lets A's descriptor use the copy that B built: 0 or 25 (B does not hold
// A's block; nothing changes).
[[nodiscard]] int32_t Exchange(CBufferCacheManage& cache, SessionTransaction* session, CacheBlockGuard& a,
                               CacheBlockGuard& b);

}  // namespace trelun
