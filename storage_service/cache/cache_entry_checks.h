#pragma once
// What a load slot or a flush entry posted by the server may name before
// this service reads into the cache or writes from it. The server's
// positions and sizes are outside input: a slot or an entry that names
// bytes outside the area its kind lives in is refused, never followed.
//   blocks (loads, kind 3): the block region after the next-block table,
//     or the FIFO area;
//   header, Map and extension-header snapshots (kinds 1, 2, 5): the copy
//     slots;
//   stamp lists (kind 4): the list slots.
// Sizes are positive multiples of 16384 up to 8 MiB (a snapshot is exactly
// one block); a kind-3 entry must go to the file position its Map entry
// gives the block.
#include <cstdint>

#include "formats/cache_region_view.h"
#include "formats/flush_queue_entry.h"
#include "formats/load_slot.h"

namespace trelun::storage_service {

// The largest block an entry may name: rows of up to 1 GiB (the largest
// max_allowed_packet) get blocks of their own size in the FIFO area, which
// bounds them in practice; the checks beside this one confirm the block
// lies inside that area.
inline constexpr int32_t kLargestCachedBlock = 1073741824;
// The copy area after the FIFO: 16 copy slots of 16384 bytes, then 32
// list slots of 4096 bytes.
inline constexpr int64_t kCopySlotBytes = 16384;
inline constexpr int32_t kCopySlots = 16;
inline constexpr int64_t kListSlotBytes = 4096;
inline constexpr int32_t kListSlots = 32;
// Stamps one list slot holds.
inline constexpr int32_t kListSlotStamps = 512;

// Byte ranges [start, end) of a region, as its header states them and
// clipped to the mapping; empty ranges when the header is not usable.
struct CacheAreas {
  int64_t blocks_start = 0;
  int64_t blocks_end = 0;
  int64_t fifo_start = 0;
  int64_t fifo_end = 0;
  int64_t copy_slots_start = 0;
  int64_t copy_slots_end = 0;
  int64_t list_slots_start = 0;
  int64_t list_slots_end = 0;
};

CacheAreas AreasOfRegion(const formats::CacheRegionView& region);

// A block size the cache can hold: a positive multiple of 16384, at most
// kLargestCachedBlock.
constexpr bool IsCachedBlockSize(int64_t size) { return size > 0 && size <= kLargestCachedBlock && size % 16384 == 0; }

// size bytes at offset are one 16 KiB block of the block region, or lie in
// the FIFO area.
bool InBlockAreas(const CacheAreas& areas, int64_t offset, int64_t size);

// The block a load slot targets lies in the block region or the FIFO area.
bool LoadSlotAcceptable(const CacheAreas& areas, const formats::LoadSlot& slot);

// The entry names bytes of its kind's area, with a size its kind allows;
// a kind-3 entry also goes to its Map entry's file position. file_header
// is the entry's file's header block in the cache (null when there is
// none: a kind-3 entry is then refused).
bool FlushEntryAcceptable(const formats::CacheRegionView& region, const CacheAreas& areas,
                          const formats::FlushQueueEntry& entry, const std::byte* file_header);

}  // namespace trelun::storage_service
