// Damages a valid memory data file image with the input and runs every
// reader of the image and its row blocks over it: the header check, the
// map-page walk, the recycle-chain walk, and per block the slot lookup and
// the row read, and the count of every block's holders (a table's chains
// and the recycle chain). None may crash or touch a byte outside the
// image, and a count that succeeds accounts for every mapped block. The
// input is a list of patches of 4 bytes each: a region byte (0 header,
// 1 map page head, 2 map entries, 3 and up a block), an offset byte within
// the region, and a 16-bit little-endian value stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_block_holders.h"
#include "formats/memory_file_walk.h"
#include "formats/row_block_access.h"
#include "formats/tests/support/memory_image_builder.h"
#include "support/memory_image_patches.h"

namespace {

using namespace trelun;
using formats::testing::TestMemoryImage;

constexpr size_t kImageSize = 1 << 20;
constexpr int32_t kBlocks = 4;
constexpr int32_t kBlockSize = 1024;

const TestMemoryImage& Pristine() {
  static TestMemoryImage* image = [] {
    auto* built = new TestMemoryImage(kImageSize);
    built->Initialise();
    for (int32_t n = 1; n <= kBlocks; ++n) {
      built->AddBlock(kBlockSize);
      uint8_t* block = built->base() + built->BlockOffset(n);
      uint8_t* slot = block + RecordSlotOffset(1);
      LAYOUT_STORE(slot, RecordSlot, SlotId, 1u);
      LAYOUT_STORE(slot, RecordSlot, DataOffset, kBlockSize - 64);
      LAYOUT_STORE(slot, RecordSlot, DataLength, 20);
      LAYOUT_STORE(block, BlockHeader, SlotEnd, static_cast<int32_t>(RecordSlotOffset(2)));
      LAYOUT_STORE(block, BlockHeader, FreeEnd, kBlockSize - 64);
      uint8_t* piece = block + kBlockSize - 64;
      std::memcpy(piece, kRowVersionTag, 4);
      LAYOUT_STORE(piece, RowVersionHeader, Capacity, 48);
      LAYOUT_STORE(piece, RowVersionHeader, Length, 20);
    }
    int64_t head = 0;
    built->Chain({2, 4}, &head);
    LAYOUT_STORE(built->base(), MemoryFileHeader, recycle_chain_head, head);
    // A table in the first directory entry holds blocks 1 and 3.
    uint8_t* entry = built->base() + DirectoryEntryOffset(0);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, 7);
    built->Chain({1}, &head);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, full_chain, head);
    built->Chain({3}, &head);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, empty_chain, head);
    return built;
  }();
  return *image;
}


void ReadBlocks(MemoryImage image, const MappedBlock& block) {
  const uint8_t* bytes = image.base + block.block_offset;
  const size_t available = image.size - static_cast<size_t>(block.block_offset);
  const DataID id = RowDataID(static_cast<uint32_t>(block.block_number), 0, 1);
  const int32_t slot = FindRecordSlot(bytes, available, id);
  if (slot == 0) return;
  uint8_t row[kBlockSize];
  int32_t length = 0;
  (void)ReadRowData(bytes, available, slot, row, &length);
  (void)GetFreeSize(bytes);
  (void)GetRecycleRatio(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestMemoryImage work(kImageSize);
  const TestMemoryImage& pristine = Pristine();
  fuzz::ApplyPatches(pristine, kBlocks, work.base(), data, size);
  MemoryImage image = work.image();
  if (CheckMemoryFileHeader(image) != kOk) return 0;
  if (LAYOUT_LOAD(image.base, MemoryFileHeader, first_map_page) == 0) return 0;
  std::vector<MappedBlock> blocks;
  if (WalkMapPages(image, [](int32_t, int64_t) {}, [&](const MappedBlock& b) { blocks.push_back(b); }) != kOk) {
    return 0;
  }
  for (const MappedBlock& block : blocks) ReadBlocks(image, block);
  (void)WalkMapChain(image, LAYOUT_LOAD(image.base, MemoryFileHeader, recycle_chain_head),
                     [&](const MappedBlock& b) { ReadBlocks(image, b); });
  BlockHolders holders;
  if (CountBlockHolders(image, &holders) == kOk &&
      holders.mapped != holders.held + holders.recycled + holders.unheld + holders.shared) {
    std::abort();
  }
  return 0;
}
