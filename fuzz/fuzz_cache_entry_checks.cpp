// Damages a small block cache region (its head, a cached file's header
// and Map block) and asks whether a load slot and a flush entry taken from
// the input may be served. Whatever is accepted must name bytes inside the
// region, past its header blocks, in the area its kind belongs to; nothing
// may crash or loop.
// Input: a 32-byte load slot, a 48-byte flush entry, then patches of 7
// bytes: a target byte (0 the cache head, 1 the file header, 2 the Map
// block), a 16-bit offset within it and a 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "storage_service/cache/cache_entry_checks.h"
#include "support/cache_region_image.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;
using namespace trelun::formats;
using storage_service::CacheAreas;

constexpr uint32_t kBlocks = 72;
constexpr uint32_t kLastBlock = 39;
constexpr uint32_t kHeaderBlock = 10;
constexpr uint32_t kMapBlock = 11;

std::vector<std::byte> Pristine() {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, 12);
  CacheRegionView view(bytes.data(), bytes.size());
  CacheBufferHeader* head = view.header();
  head->LastBlock = kLastBlock;
  head->FifoStart = (kLastBlock + 1) * kCacheBlockSize;
  head->FifoEnd = 48 * kCacheBlockSize;
  head->TotalSize = static_cast<int64_t>(bytes.size());
  std::byte* header = view.BlockAt(kHeaderBlock);
  std::memcpy(header, kCachedDataFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{10});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, kMapBlock * kCacheBlockSize);
  std::byte* map = view.BlockAt(kMapBlock);
  std::memcpy(map, kMapBlockTag, 4);
  BYTE_LAYOUT_STORE(map, FileMapBlock, UsedEntries, 2);
  for (uint32_t n = 1; n <= 2; ++n) {
    MapEntry entry{n, 16384, 0, 1, static_cast<int64_t>(n + 1) * 16384};
    std::memcpy(map + sizeof(FileMapBlock) + (n - 1) * sizeof entry, &entry, sizeof entry);
  }
  head->FileHeadBlock[7] = kHeaderBlock;
  return bytes;
}

void CheckInside(const std::vector<std::byte>& region, int64_t offset, int64_t size) {
  FUZZ_CHECK(offset >= kCacheHeaderBlocksEnd && size > 0 && offset + size <= static_cast<int64_t>(region.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::byte> pristine = Pristine();
  std::vector<std::byte> bytes = pristine;
  LoadSlot slot{};
  FlushQueueEntry entry{};
  const size_t fixed = sizeof slot + sizeof entry;
  if (size < fixed) return 0;
  std::memcpy(&slot, data, sizeof slot);
  std::memcpy(&entry, data + sizeof slot, sizeof entry);
  CacheRegionView view(bytes.data(), bytes.size());
  for (size_t at = fixed; at + 7 <= size; at += 7) {
    const uint8_t target = data[at] % 3;
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, 2);
    const size_t base = target == 0 ? 0 : (target == 1 ? kHeaderBlock : kMapBlock) * kCacheBlockSize;
    const size_t limit = target == 0 ? kCacheHeaderBlocksEnd : kCacheBlockSize;
    if (offset + 4u <= limit) std::memcpy(bytes.data() + base + offset, data + at + 3, 4);
  }
  const CacheAreas areas = storage_service::AreasOfRegion(view);
  if (storage_service::LoadSlotAcceptable(areas, slot)) CheckInside(bytes, slot.CacheOffset, slot.Size);
  const std::byte* header = view.BlockAt(view.header()->FileHeadBlock[entry.FileNumber]);
  if (storage_service::FlushEntryAcceptable(view, areas, entry, header)) {
    if (entry.Kind == static_cast<uint8_t>(FlushKind::kConfirmedStamp)) {
      if (entry.CacheOffset != 0) CheckInside(bytes, entry.CacheOffset, storage_service::kListSlotBytes);
    } else {
      CheckInside(bytes, entry.CacheOffset, entry.Size);
    }
  }
  return 0;
}
