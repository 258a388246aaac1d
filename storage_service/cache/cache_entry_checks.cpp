#include "storage_service/cache/cache_entry_checks.h"

#include <algorithm>

#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"

namespace trelun::storage_service {
namespace {

using formats::FlushKind;

bool Inside(int64_t offset, int64_t size, int64_t start, int64_t end) {
  return start < end && offset >= start && size > 0 && offset <= end - size;
}

// The file position of a block's Map entry, when the file's Map chain
// holds an entry for it.
bool MapEntryPosition(const formats::CacheRegionView& region, const std::byte* file_header, uint32_t block_number,
                      int64_t* position) {
  const std::byte* entry = region.FindMapEntry(file_header, block_number);
  if (entry == nullptr || BYTE_LAYOUT_LOAD(entry, formats::MapEntry, BlockNumber) != block_number) return false;
  *position = BYTE_LAYOUT_LOAD(entry, formats::MapEntry, FilePosition);
  return true;
}

}  // namespace

bool InBlockAreas(const CacheAreas& areas, int64_t offset, int64_t size) {
  // The block region holds 16 KiB blocks only; larger ones are FIFO pieces.
  return (size == formats::kCacheBlockSize && Inside(offset, size, areas.blocks_start, areas.blocks_end)) ||
         Inside(offset, size, areas.fifo_start, areas.fifo_end);
}

CacheAreas AreasOfRegion(const formats::CacheRegionView& region) {
  CacheAreas areas;
  const uint32_t last = region.CheckedLastBlock();
  if (last == 0) return areas;
  const auto size = static_cast<int64_t>(region.size());
  const formats::CacheBufferHeader* header = region.header();
  const int64_t first = last / formats::kNextBlockEntriesPerBlock + formats::kCacheHeaderBlocks + 1;
  areas.blocks_start = first * formats::kCacheBlockSize;
  areas.blocks_end = (static_cast<int64_t>(last) + 1) * formats::kCacheBlockSize;
  const int64_t fifo_start = header->FifoStart;
  const int64_t fifo_end = header->FifoEnd;
  // The FIFO lies after the blocks and ends where the copy area begins.
  if (fifo_start >= areas.blocks_end && fifo_start <= fifo_end && fifo_end <= size) {
    areas.fifo_start = fifo_start;
    areas.fifo_end = fifo_end;
    areas.copy_slots_start = fifo_end;
    areas.copy_slots_end = std::min(size, fifo_end + kCopySlots * kCopySlotBytes);
    areas.list_slots_start = areas.copy_slots_end;
    areas.list_slots_end = std::min(size, areas.list_slots_start + kListSlots * kListSlotBytes);
  }
  return areas;
}

bool LoadSlotAcceptable(const CacheAreas& areas, const formats::LoadSlot& slot) {
  return IsCachedBlockSize(slot.Size) && InBlockAreas(areas, slot.CacheOffset, slot.Size);
}

bool FlushEntryAcceptable(const formats::CacheRegionView& region, const CacheAreas& areas,
                          const formats::FlushQueueEntry& entry, const std::byte* file_header) {
  switch (static_cast<FlushKind>(entry.Kind)) {
    case FlushKind::kFileHeader:
    case FlushKind::kMapBlock:
    case FlushKind::kExtensionHeader:
      return entry.Size == kCopySlotBytes &&
             Inside(entry.CacheOffset, entry.Size, areas.copy_slots_start, areas.copy_slots_end) &&
             (entry.Kind == static_cast<uint8_t>(FlushKind::kFileHeader) || entry.FilePosition > 0);
    case FlushKind::kBlock: {
      if (!IsCachedBlockSize(entry.Size) || !InBlockAreas(areas, entry.CacheOffset, entry.Size)) return false;
      int64_t position = 0;
      return file_header != nullptr && entry.FilePosition > 0 &&
             MapEntryPosition(region, file_header, entry.BlockNumber, &position) && position == entry.FilePosition;
    }
    case FlushKind::kConfirmedStamp:
      // The size is the count of stamps that the list slot holds (or, for
      // the table ring without a list, 255 to clear the stored list).
      return entry.Size >= 0 && entry.Size <= kListSlotStamps &&
             (entry.CacheOffset == 0 ||
              Inside(entry.CacheOffset, kListSlotBytes, areas.list_slots_start, areas.list_slots_end));
  }
  return false;
}

}  // namespace trelun::storage_service
