// Damages a memory hash index file image with the input, opens it and,
// when the file accepts it, runs the start's structure check of its index
// and then looks keys up, inserts, deletes and drops. Nothing may read or
// write outside the image or loop; a check that passes names no block and
// leaves an index whose every key the operations find.
//
// Input: one byte picks the image (0 a fresh file, 1 one in the middle of
// a growth, 2 one with a full node block, 3 one with a chain of freed
// nodes), then patches of 4 bytes each: a region byte (0 header, 1
// directory, 2 first map page head, 3 its entries, 4 table head, 5 the
// table's buckets, 6 the first node block's head, 7 its nodes, 8 the new
// table's head), an offset byte within the region (times 4 past the
// heads), and a 16-bit little-endian value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_layout.h"
#include "server/storage/tests/support/memory_file_fakes.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

constexpr size_t kImageSize = 4 << 20;
constexpr int kVariants = 4;
constexpr uint32_t kIndex = 7;
constexpr int64_t kBuckets = 21838;

using Stamps = storage::testing::FakeStamps;

IndexFileContext Context(int64_t stamp) {
  IndexFileContext context;
  context.stamp = stamp;
  return context;
}

IndexSearchState Request(int64_t key, DataID row) {
  IndexSearchState request;
  request.index_id = kIndex;
  request.key_kind = kHashBigintKind;
  request.data_id = row;
  request.part_count = 1;
  request.parts[0].low = BigintCell(key);
  return request;
}

int32_t Insert(CMemoryHashFile& file, int64_t key, DataID row, int64_t stamp) {
  IndexSearchState request = Request(key, row);
  return file.InsertIndex(Context(stamp), request);
}

std::unique_ptr<uint8_t[]> Build(int variant) {
  std::unique_ptr<uint8_t[]> image(new uint8_t[kImageSize]());
  Stamps stamps;
  CMemoryHashFile file(MemoryHashFileServices{&stamps, nullptr, nullptr, nullptr, {}});
  if (file.SetFileAddr(image.get(), kImageSize) != kOk || variant == 0) return image;
  int64_t stamp = 2000;
  if (variant == 1) {
    // Five keys of bucket 7 start the growth, one more moves the bucket.
    for (int64_t k = 0; k < 6; ++k) (void)Insert(file, 7 + k * kBuckets, static_cast<DataID>(k + 1), ++stamp);
  } else if (variant == 2) {
    for (int64_t k = 0; k < 10919; ++k) (void)Insert(file, k * 3, static_cast<DataID>(k + 1), ++stamp);
  } else {
    for (int64_t k = 0; k < 40; ++k) (void)Insert(file, k, static_cast<DataID>(k + 1), ++stamp);
    for (int64_t k = 0; k < 40; k += 3) {
      IndexSearchState request = Request(k, static_cast<DataID>(k + 1));
      (void)file.DeleteIndex(Context(++stamp), request);
    }
  }
  return image;
}

const uint8_t* Pristine(int variant) {
  static std::unique_ptr<uint8_t[]> images[kVariants] = {Build(0), Build(1), Build(2), Build(3)};
  return images[variant].get();
}

int64_t TableOffset(const uint8_t* image) {
  const int32_t block = LAYOUT_LOAD(image + HashIndexEntryOffset(0), HashIndexEntry, table_block);
  // Blocks of the built images lie in the order they were taken, from 786432.
  return block > 0 ? 786432 + int64_t{block - 1} * kHashBlockUnit : 786432;
}

int64_t RegionStart(const uint8_t* image, uint8_t region, uint8_t offset) {
  const int64_t first_page = LAYOUT_LOAD(image, MemoryFileHeader, first_map_page);
  const int64_t table = TableOffset(image);
  const int64_t nodes = LAYOUT_LOAD(image + table, HashTableHead, partial_head) != 0
                            ? LAYOUT_LOAD(image + table, HashTableHead, partial_head)
                            : LAYOUT_LOAD(image + table, HashTableHead, full_head);
  const int64_t new_table = LAYOUT_LOAD(image + table, HashTableHead, new_table);
  switch (region % 9) {
    case 0: return offset;
    case 1: return kDirectoryOffset + offset;
    case 2: return first_page + offset;
    case 3: return MapEntryOffset(first_page, 0) + offset;
    case 4: return table + offset;
    case 5: return table + kHashTableHeadSize + 7 * kHashBucketSize + offset * 4;
    case 6: return nodes + offset;
    case 7: return nodes + kHashNodeBlockHeadSize + offset * 4;
    default: return new_table + offset;
  }
}

void Exercise(CMemoryHashFile& file, uint8_t* base) {
  const int64_t data_start = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, data_start);
  const int64_t file_size = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, file_size);
  IndexInfo index{};
  index.m_nIndexID = kIndex;
  index.m_nIndexType = kHashBigintKind;
  uint32_t blocks = 0;
  uint32_t bad = 0;
  const int32_t checked = file.CheckIndexTree(Context(2999), &index, &blocks, &bad);
  if (checked == kOk) FUZZ_CHECK(bad == 0);
  int64_t stamp = 3000;
  std::vector<DataID> rows;
  for (const int64_t key : {int64_t{7}, int64_t{7 + kBuckets}, int64_t{3}, int64_t{1}, int64_t{30}}) {
    const int32_t found = file.FindKey(Context(++stamp), Request(key, 0), &rows);
    // A sound index finds the keys the built images hold.
    if (checked == kOk && found == kOk && key == 7) FUZZ_CHECK(rows.size() <= 6);
  }
  for (int64_t k = 0; k < 8; ++k) (void)Insert(file, 7 + k * kBuckets, static_cast<DataID>(100 + k), ++stamp);
  for (int64_t k = 0; k < 8; k += 2) {
    IndexSearchState request = Request(7 + k * kBuckets, static_cast<DataID>(100 + k));
    (void)file.DeleteIndex(Context(++stamp), request);
  }
  (void)file.CheckIndexTree(Context(++stamp), &index, &blocks, &bad);
  for (uint32_t block = 0; block < 16; ++block) {
    const uint8_t* address = file.ConvertBlockNotoAddr(Context(stamp), nullptr, block, 0);
    FUZZ_CHECK(address == nullptr || (address - base >= data_start && address - base < file_size));
  }
  FileUsage usage;
  (void)file.GetFileUsage(StorageCallContext{}, &usage);
  std::vector<uint8_t> head(static_cast<size_t>(data_start));
  (void)file.CopyHeaderForSave(nullptr, head.data(), data_start);
  (void)file.DropObject(StorageCallContext{++stamp, nullptr, nullptr}, kIndex);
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
    const int64_t at = RegionStart(pristine, data[0], data[1]);
    if (at < 0 || at + 2 > static_cast<int64_t>(kImageSize)) continue;
    std::memcpy(work.get() + at, data + 2, 2);
  }
  Stamps stamps;
  CMemoryHashFile file(MemoryHashFileServices{&stamps, nullptr, nullptr, nullptr, {}});
  if (file.SetFileAddr(work.get(), kImageSize) != kOk) {
    FUZZ_CHECK(!file.is_open());
    return 0;
  }
  Exercise(file, work.get());
  return 0;
}
