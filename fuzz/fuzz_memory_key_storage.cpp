// Damages the key text storage of a string index in a memory B-tree file
// image with the input, then stores texts of several sizes, gives buffers
// back and drops the index. Every buffer the file hands out must lie inside
// the text area of a key block of this index and inside the image, every
// walk must end, and after the drop the index owns no block.
//
// Input: one byte picks the image (0 a recycle map with exact and large
// free lists, 1 texts waiting on the pending-deletion list, 2 a damaged
// list head), then patches of 4 bytes each: a region byte (0 the recycle
// map's first 256 words, 1 its last 256, 2 the first key block's head, 3
// its texts, 4 the index's directory entry, 5 the first map page's
// entries), an offset byte (in 8-byte steps for regions 0, 1 and 3), and
// a 16-bit little-endian value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/layout_field.h"
#include "formats/memory_key_text.h"
#include "formats/row_block.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_btree_file.h"
#include "server/storage/tests/support/memory_btree_rig.h"
#include "server/storage/tests/support/memory_file_fakes.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

constexpr size_t kImageSize = 3 << 20;
constexpr int kVariants = 3;
constexpr uint32_t kIndexId = 7;
constexpr uint8_t kKind = 18;

using Stamps = storage::testing::FakeStamps;
using storage::testing::StampContext;

struct Texts : IMemoryKeyTexts {
  uint8_t* base = nullptr;
  CMemoryBTreeFile* file = nullptr;
  std::vector<std::pair<int64_t, int32_t>> pending;
  int32_t WriteText(uint8_t* address, int32_t length, int64_t offset, const IndexSearchState&) override {
    FUZZ_CHECK(address == base + offset);
    FUZZ_CHECK(offset >= 0 && offset + length <= static_cast<int64_t>(kImageSize),
               std::fprintf(stderr, "text at %lld of %d outside the image\n", static_cast<long long>(offset), length));
    // The whole text lies in one key block of the index, past its head.
    const uint8_t* block = file->KeyBlockOf(offset, kIndexId);
    FUZZ_CHECK(block != nullptr && offset - (block - base) + length <= kBTreeKeyBlockSize,
               std::fprintf(stderr, "text at %lld of %d outside a key block\n", static_cast<long long>(offset),
                            length));
    std::memset(address, 0x77, static_cast<size_t>(length));
    return kOk;
  }
  int32_t ReclaimPending(CMemoryBTreeFile& storage, const IndexFileContext& context,
                         const IndexSearchState&) override {
    for (const auto& [offset, size] : pending) (void)storage.ReturnKeyBuffer(context, kIndexId, offset, size);
    pending.clear();
    if (uint8_t* map = storage.RecycleMapBlockOf(kIndexId); map != nullptr) {
      std::memset(map + kRecycleMapOffset, 0, 16);
    }
    return kOk;
  }
};

int32_t Store(CMemoryBTreeFile& file, Texts& texts, IndexInfo& index, int64_t length, int64_t stamp,
              int64_t* reference) {
  IndexSearchState state;
  state.index = &index;
  state.key_kind = kKind;
  state.stored_key = length;
  const int32_t code = file.InsertMetaKey(StampContext(stamp), texts, state);
  *reference = state.stored_key;
  return code;
}

// Offsets of the texts the pristine images keep on their pending lists.
std::vector<std::pair<int64_t, int32_t>>& PendingOf(int variant) {
  static std::vector<std::pair<int64_t, int32_t>> pending[kVariants];
  return pending[variant];
}

std::unique_ptr<uint8_t[]> Build(int variant) {
  std::unique_ptr<uint8_t[]> image(new uint8_t[kImageSize]());
  Stamps stamps;
  CMemoryBTreeFile file(MemoryIndexFileServices{&stamps, nullptr, nullptr, nullptr});
  if (file.SetFileAddr(image.get(), kImageSize) != kOk) return image;
  const uint8_t signature[] = {2};
  (void)file.AddIndexEntry(StampContext(2000), kIndexId, 1, signature);
  (void)file.InitIndexStorage(StampContext(2001), kIndexId, kKind);
  IndexInfo index{};
  index.m_nIndexID = static_cast<int32_t>(kIndexId);
  index.m_nIndexType = kKind;
  Texts texts;
  texts.base = image.get();
  texts.file = &file;
  std::vector<std::pair<int64_t, int32_t>> stored;
  int64_t stamp = 2002;
  for (const int32_t size : {120, 128, 800, 8000, 7240, 40, 9000}) {
    int64_t reference = 0;
    if (Store(file, texts, index, size, ++stamp, &reference) == kOk) stored.emplace_back(reference - 1, size);
  }
  for (size_t i = 0; i + 1 < stored.size(); i += 2) {
    if (variant == 1) {
      PendingOf(variant).push_back(stored[i]);
    } else {
      (void)file.ReturnKeyBuffer(StampContext(++stamp), kIndexId, stored[i].first, stored[i].second);
    }
  }
  uint8_t* map = file.RecycleMapBlockOf(kIndexId);
  if (map != nullptr && variant == 1 && !stored.empty()) {
    std::memcpy(map + kRecycleMapOffset, &stored[0].first, 8);
    std::memcpy(map + kRecycleMapOffset + 8, &stored[0].first, 8);
  }
  if (variant == 2 && !stored.empty()) image[stored[0].first] = 9;  // the head of class 15 is not free
  return image;
}

const uint8_t* Pristine(int variant) {
  static std::unique_ptr<uint8_t[]> images[kVariants] = {Build(0), Build(1), Build(2)};
  return images[variant].get();
}

int64_t RegionStart(const uint8_t* image, uint8_t region, uint8_t offset) {
  const int64_t first_page = LAYOUT_LOAD(image, MemoryFileHeader, first_map_page);
  const uint8_t* entry = image + kDirectoryOffset;
  // The index's blocks: the root and the recycle-map block come from the
  // first batch of nodes, the key block from the batch after it.
  const int32_t map_block = LAYOUT_LOAD(entry, IndexDirectoryEntry, recycle_map_block);
  const int64_t map_offset = 786432 + static_cast<int64_t>(map_block > 0 && map_block <= 32 ? map_block - 1 : 0) * 8192;
  switch (region % 6) {
    case 0: return map_offset + kRecycleMapOffset + static_cast<int64_t>(offset) * 8;
    case 1: return map_offset + kRecycleMapOffset + (kRecycleMapWords - 256 + static_cast<int64_t>(offset)) * 8;
    case 2: return 1048576 + offset % 64;
    case 3: return 1048576 + 56 + static_cast<int64_t>(offset) * 8;
    case 4: return kDirectoryOffset + offset % 24;
    default: return MapEntryOffset(first_page, 0) + offset;
  }
}

void Exercise(CMemoryBTreeFile& file, uint8_t* base, int variant, bool structure_patched) {
  IndexInfo index{};
  index.m_nIndexID = static_cast<int32_t>(kIndexId);
  index.m_nIndexType = kKind;
  Texts texts;
  texts.base = base;
  texts.file = &file;
  texts.pending = PendingOf(variant);
  int64_t stamp = 3000;
  std::vector<std::pair<int64_t, int32_t>> stored;
  for (const int32_t size : {120, 7200, 7192, 40, 61440, 61441, 300, 8000}) {
    int64_t reference = 0;
    if (Store(file, texts, index, size, ++stamp, &reference) == kOk) stored.emplace_back(reference - 1, size);
  }
  for (const auto& [offset, size] : stored) {
    (void)file.ReturnKeyBuffer(StampContext(++stamp), kIndexId, offset, (size + 7) / 8 * 8);
  }
  for (const int32_t size_class : {2, 15, 16, 100, 899, 900}) {
    int32_t length = size_class * 8;
    int64_t offset = 0;
    if (file.GetBufferFromRecycleMap(StampContext(++stamp), kIndexId, &length, size_class, &offset) == kOk &&
        offset != 0) {
      const uint8_t* block = file.KeyBlockOf(offset, kIndexId);
      FUZZ_CHECK(block != nullptr && offset - (block - base) + length <= kBTreeKeyBlockSize);
    }
  }
  StorageCallContext call;
  call.stamp = ++stamp;
  // Nothing describes the tree's key class here: with its root the drop
  // stops before the storage; an emptied tree gives it all back.
  (void)file.DropRootBlock(StampContext(++stamp), kIndexId);
  // A patched directory or map can hide the index or its blocks from the
  // file; then only the bounds above are promised.
  const bool known = file.HasObject(static_cast<int32_t>(kIndexId)) == kOk;
  if (file.DropObject(call, static_cast<int32_t>(kIndexId)) == kOk && known && !structure_patched) {
    int32_t blocks = 0, second = 0;
    int64_t bytes = 0;
    if (file.GetObjectBlockCounts(call, static_cast<int32_t>(kIndexId), 0, &blocks, &second, &bytes) == kOk) {
      FUZZ_CHECK(blocks == 0, std::fprintf(stderr, "%d blocks still owned after the drop\n", blocks));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DropTraceMessages();
  if (size == 0) return 0;
  const int variant = data[0] % kVariants;
  const uint8_t* pristine = Pristine(variant);
  std::unique_ptr<uint8_t[]> work(new uint8_t[kImageSize]);
  std::memcpy(work.get(), pristine, kImageSize);
  bool structure_patched = false;
  for (++data, --size; size >= 4; data += 4, size -= 4) {
    structure_patched = structure_patched || data[0] % 6 >= 4;
    const int64_t at = RegionStart(pristine, data[0], data[1]);
    if (at < 0 || at + 2 > static_cast<int64_t>(kImageSize)) continue;
    std::memcpy(work.get() + at, data + 2, 2);
  }
  Stamps stamps;
  CMemoryBTreeFile file(MemoryIndexFileServices{&stamps, nullptr, nullptr, nullptr});
  if (file.SetFileAddr(work.get(), kImageSize) != kOk) return 0;
  Exercise(file, work.get(), variant, structure_patched);
  return 0;
}
