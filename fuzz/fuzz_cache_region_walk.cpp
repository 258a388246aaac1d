// Damages a small block cache region holding one cached index file's header
// chain, and runs every reader of the region over it: the checked last
// block, the next-block entries, the free chain, the walk from a file header
// past its extension headers to its Map blocks, and the carving of load
// slot groups. None may crash, loop, or hand out memory outside the region.
// The input is a list of patches of 7 bytes: a target byte (0 and 1 the
// head blocks, 2 the next-block table, 3 and up the file's blocks), a 16-bit
// offset within the block, and a 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/load_slot_group.h"
#include "support/cache_region_image.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

constexpr uint32_t kBlocks = 64;
constexpr uint32_t kFileBlocks[] = {10, 11, 12, 13};

std::vector<std::byte> Pristine() {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, 14);
  CacheRegionView view(bytes.data(), bytes.size());
  CacheBufferHeader* head = view.header();
  std::byte* header = view.BlockAt(10);
  std::memcpy(header, kCachedIndexFileTag, 4);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, FileType, uint8_t{11});
  BYTE_LAYOUT_STORE(header, CachedFileHeader, EntriesPerMapBlock, kMapEntriesPerBlock);
  BYTE_LAYOUT_STORE(header, CachedFileHeader, NextHeaderCacheOffset, 11 * kCacheBlockSize);
  std::memcpy(view.BlockAt(11), kIndexExtensionTag, 4);
  BYTE_LAYOUT_STORE(view.BlockAt(11), FileExtensionHeader, NextCacheOffset, 12 * kCacheBlockSize);
  for (uint32_t b = 12; b <= 13; ++b) std::memcpy(view.BlockAt(b), kMapBlockTag, 4);
  BYTE_LAYOUT_STORE(view.BlockAt(12), FileMapBlock, NextCacheOffset, 13 * kCacheBlockSize);
  head->FileHeadBlock[7] = 10;
  for (uint32_t b = 10; b < 13; ++b) *view.NextBlockEntry(b) = b + 1;
  return bytes;
}

void InsideOrDie(const CacheRegionView& view, const std::byte* block) {
  if (block == nullptr) return;
  if (block < view.base() + kCacheHeaderBlocksEnd || block + kCacheBlockSize > view.base() + view.size()) std::abort();
}

class Source : public LoadSlotBlockSource {
 public:
  explicit Source(const CacheRegionView& view) : view_(view) {}
  int32_t TakeLoadSlotBlock(uint32_t* block) override { return view_.TakeFreeBlock(block); }

 private:
  const CacheRegionView& view_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::byte> pristine = Pristine();
  std::vector<std::byte> bytes = pristine;
  CacheRegionView view(bytes.data(), bytes.size());
  for (size_t at = 0; at + 7 <= size; at += 7) {
    const uint32_t target = data[at] % 7;
    const uint32_t block = target < 3 ? target : kFileBlocks[target - 3];
    const size_t offset = (data[at + 1] | (data[at + 2] << 8)) % (kCacheBlockSize - 3);
    std::memcpy(bytes.data() + block * kCacheBlockSize + offset, data + at + 3, 4);
  }

  view.CheckedLastBlock();
  // A head that names fewer blocks leaves no file header to walk from.
  if (const std::byte* header = view.BlockAt(10); header != nullptr) {
    int64_t first = 0;
    if (view.FirstMapOffset(header, &first) == 0) InsideOrDie(view, view.CacheBlockAt(first));
    for (uint32_t number : {1u, 680u, 681u, 5000u, 0xFFFFFFFFu}) {
      InsideOrDie(view, view.FindMapBlock(header, number));
      MapSlotOf(header, number);
      const std::byte* entry = view.FindMapEntry(header, number);
      if (entry != nullptr && (entry < view.base() + kCacheHeaderBlocksEnd ||
                               entry + sizeof(MapEntry) > view.base() + view.size())) {
        std::abort();
      }
    }
  }
  Source source(view);
  for (uint8_t file : {1, 7, 200}) {
    if (CarveLoadSlotGroup(view.header(), file, source) != 0) break;
  }
  uint32_t taken = 0;
  for (int i = 0; i < 4 && view.TakeFreeBlock(&taken) == 0; ++i) InsideOrDie(view, view.BlockAt(taken));
  return 0;
}
