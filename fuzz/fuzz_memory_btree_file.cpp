// Damages a memory B-tree index file image with the input, opens it and,
// when the file accepts it, runs the start's check of each index's tree,
// allocates, frees, counts, converts and copies its head. Nothing may read
// or write outside the image, hand out a block twice, or give an address
// outside [data start, file size); a check that passes names no block.
//
// Input: one byte picks the image (0 a fresh file, 1 one with indexes and a
// recycle chain, 2 one whose map page is broken), then patches of 4
// bytes each: a region byte (0 header, 1 directory, 2 first map page head,
// 3 its entries, 4 its shadow half, 5 and up a block), an offset byte
// within the region, and a 16-bit little-endian value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_file_fakes.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

constexpr size_t kImageSize = 3 << 20;
constexpr int kVariants = 3;

using Stamps = storage::testing::FakeStamps;

IndexFileContext Context(int64_t stamp) {
  IndexFileContext context;
  context.stamp = stamp;
  return context;
}

std::unique_ptr<uint8_t[]> Build(int variant) {
  std::unique_ptr<uint8_t[]> image(new uint8_t[kImageSize]());
  Stamps stamps;
  CMemoryBTreeFile file(MemoryIndexFileServices{&stamps, nullptr, nullptr, nullptr});
  if (file.SetFileAddr(image.get(), kImageSize) != kOk) return image;
  if (variant == 0) return image;
  const uint8_t signature[] = {3, 2};
  (void)file.AddIndexEntry(Context(2000), 7, 2, signature);
  (void)file.AddIndexEntry(Context(2000), 9, 2, signature);
  uint32_t block = 0;
  uint64_t entry = 0;
  (void)file.AllocBlock(Context(2001), nullptr, 7, &block, &entry, 8192, kBTreeNodeKind);
  (void)file.SetRootBlock(Context(2001), 7, block);
  (void)file.AllocBlock(Context(2002), nullptr, 9, &block, &entry, 262144, kBTreeKeyBlockKind);
  (void)file.FreeBlock(Context(2003), block, 0);
  if (variant == 2) {
    // The first map page says it is the third.
    LAYOUT_STORE(file.GetMapPage(1), BlockMapPageHead, page_number, 3);
  }
  return image;
}

const uint8_t* Pristine(int variant) {
  static std::unique_ptr<uint8_t[]> images[kVariants] = {Build(0), Build(1), Build(2)};
  return images[variant].get();
}

int64_t RegionStart(const uint8_t* image, uint8_t region) {
  const int64_t first_page = LAYOUT_LOAD(image, MemoryFileHeader, first_map_page);
  switch (region % 8) {
    case 0: return 0;
    case 1: return kDirectoryOffset;
    case 2: return first_page;
    case 3: return MapEntryOffset(first_page, 0);
    case 4: return first_page + kMapPageSize;
    default: return 786432 + (region % 8 - 5) * 8192;
  }
}

// The start's check of the index's stored tree, with the key class of an
// INT key.
void CheckTree(CMemoryBTreeFile& file, int32_t index_id) {
  IndexInfo index{};
  storage::testing::DescribeIntKeyIndex(index, index_id, 11);
  uint32_t nodes = 0;
  uint32_t bad = 0;
  if (file.CheckIndexTree(Context(2999), &index, &nodes, &bad) == kOk) FUZZ_CHECK(bad == 0);
}

void Exercise(CMemoryBTreeFile& file, uint8_t* base) {
  for (const int32_t index_id : {7, 9}) CheckTree(file, index_id);
  const uint8_t* header = file.GetFileHeader();
  const int64_t data_start = LAYOUT_LOAD(header, MemoryFileHeader, data_start);
  const int64_t file_size = LAYOUT_LOAD(header, MemoryFileHeader, file_size);
  std::set<uint32_t> held;
  int64_t stamp = 3000;
  for (int32_t size : {8192, 262144, 16384, 8192, 262144}) {
    uint32_t block = 0;
    uint64_t entry = 0;
    const uint8_t kind = size == 262144 ? kBTreeKeyBlockKind : kBTreeNodeKind;
    if (file.AllocBlock(Context(++stamp), nullptr, 7, &block, &entry, size, kind) != kOk) continue;
    FUZZ_CHECK(held.insert(block).second, std::fprintf(stderr, "block %u handed out twice\n", block));
    const uint8_t* address = file.ConvertBlockNotoAddr(Context(stamp), nullptr, block, kind);
    FUZZ_CHECK(address != nullptr && address - base >= data_start && address - base + size <= file_size);
  }
  for (uint32_t block : held) (void)file.FreeBlock(Context(++stamp), block, 0);
  for (uint32_t block = 0; block < 40; ++block) {
    const uint8_t* address = file.ConvertBlockNotoAddr(Context(stamp), nullptr, block, kBTreeNodeKind);
    FUZZ_CHECK(address == nullptr || (address - base >= data_start && address - base < file_size));
  }
  int32_t blocks = 0, second = 0;
  int64_t bytes = 0;
  (void)file.GetObjectBlockCounts(StorageCallContext{}, 9, 0, &blocks, &second, &bytes);
  FileUsage usage;
  (void)file.GetFileUsage(StorageCallContext{}, &usage);
  const uint8_t signature[] = {4, 2};
  (void)file.AddIndexEntry(Context(++stamp), 9, 2, signature);
  (void)file.AddIndexEntry(Context(++stamp), 11, 2, signature);
  std::vector<uint8_t> head(static_cast<size_t>(data_start));
  (void)file.CopyHeaderForSave(nullptr, head.data(), data_start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DropTraceMessages();
  if (size == 0) return 0;
  const int variant = data[0] % kVariants;
  const uint8_t* pristine = Pristine(variant);
  std::unique_ptr<uint8_t[]> work(new uint8_t[kImageSize]);
  std::memcpy(work.get(), pristine, kImageSize);
  for (++data, --size; size >= 4; data += 4, size -= 4) {
    const int64_t at = RegionStart(pristine, data[0]) + data[1];
    if (at < 0 || at + 2 > static_cast<int64_t>(kImageSize)) continue;
    std::memcpy(work.get() + at, data + 2, 2);
  }
  Stamps stamps;
  CMemoryBTreeFile file(MemoryIndexFileServices{&stamps, nullptr, nullptr, nullptr});
  if (file.SetFileAddr(work.get(), kImageSize) != kOk) {
    FUZZ_CHECK(!file.is_open());
    return 0;
  }
  Exercise(file, work.get());
  return 0;
}
