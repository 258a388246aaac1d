// Damages the header chain of a cached table file in a small block cache
// region (header, one extension header, two Map blocks) and runs the header
// collection over it, resuming while it reports a cursor. It must neither
// crash nor loop, every record it lists must lie inside the copy area, and
// it must never take more copy slots than there are.
// The input is a list of patches of 7 bytes: a target byte (0 the region
// head, 1.. the file's blocks), a 16-bit offset within the block and a
// 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/flush_record.h"
#include "server/storage/cache/header_snapshot.h"
#include "support/cache_region_image.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kFileBlocks[] = {10, 11, 12, 13};

std::vector<std::byte> Pristine() {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, 14);
  // The copy area follows the blocks.
  bytes.resize(bytes.size() + kCopyAreaSize);
  CacheRegionView view(bytes.data(), bytes.size());
  view.header()->FifoEnd = int64_t{kBlocks} * kCacheBlockSize;
  std::byte* header = view.BlockAt(10);
  std::memcpy(header, kCachedDataFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NewestChange, int64_t{20});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, Changed, uint8_t{1});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{10});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FirstExtensionPosition, int64_t{16384});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FirstMapPosition, 32768);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, 11 * kCacheBlockSize);
  std::memcpy(view.BlockAt(11), kDataExtensionTag, 4);
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, Sequence, uint8_t{1});
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextPosition, int64_t{32768});
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextCacheOffset, 12 * kCacheBlockSize);
  for (uint32_t b = 12; b <= 13; ++b) {
    std::memcpy(view.BlockAt(b), kMapBlockTag, 4);
    BYTE_LAYOUT_STORE(view.BlockAt(b), FileMapBlock, MapBlockNumber, static_cast<int32_t>(b - 11));
    BYTE_LAYOUT_STORE(view.BlockAt(b), FileMapBlock, Stamp, int64_t{20});
  }
  BYTE_LAYOUT_STORE(view.BlockAt(12), FileMapBlock, NextPosition, int64_t{49152});
  BYTE_LAYOUT_STORE(view.BlockAt(12), FileMapBlock, NextCacheOffset, 13 * kCacheBlockSize);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::byte> pristine = Pristine();
  std::vector<std::byte> bytes = pristine;
  for (size_t at = 0; at + 7 <= size; at += 7) {
    const uint32_t target = data[at] % 5;
    const uint32_t block = target == 0 ? 0 : kFileBlocks[target - 1];
    const size_t offset = (data[at + 1] | (data[at + 2] << 8)) % (kCacheBlockSize - 3);
    std::memcpy(bytes.data() + block * kCacheBlockSize + offset, data + at + 3, 4);
  }
  // The collection reads the head's last block and the file's blocks; the
  // copy area's place is the server's own setting, not under test.
  CacheRegionView view(bytes.data(), bytes.size());
  view.header()->FifoEnd = int64_t{kBlocks} * kCacheBlockSize;
  FlushSlots slots(view);
  slots.Reset();
  FlushRecord records[kFlushRecordCapacity];
  HeaderCollection state;
  for (int call = 0; call < 4; ++call) {
    std::memset(records, 0, sizeof records);
    (void)BackupFileMap(view, view.BlockAt(10), {&slots, records, kFlushRecordCapacity}, &state);
    int32_t listed = 0;
    for (const FlushRecord& record : records) {
      if (record.Size == 0) break;
      if (record.CopyOffset < 0 || record.CopyOffset + record.Size > kListSlotAreaStart) std::abort();
      ++listed;
    }
    if (listed > kCopySlotCount) std::abort();
    if (state.cursor == 0) break;
    slots.Reset();  // the writer took everything
  }
  return 0;
}
