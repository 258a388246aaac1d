// Damages a small block cache region as another process could leave it and
// runs the server's readers over it: the directory built from the free
// chain, the binding of the copies found in it, and the answering of a
// file's load slots. None may crash, loop, or touch memory outside the
// region. The input is a list of patches of 7 bytes: a target block, a
// 16-bit offset within the block, and a 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/cache_region_view.h"
#include "formats/load_slot_answer.h"
#include "formats/load_slot_group.h"
#include "support/cache_region_image.h"
#include "formats/row_block_access.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/cache/buffer_cache_manage.h"

namespace {

using namespace trelun;
using namespace trelun::formats;

constexpr uint32_t kBlocks = 48;
constexpr uint32_t kFirstFree = 3;

// Lets go of every block it is asked about; binds every copy offered.
struct Files final : ICachedFiles {
  std::vector<std::unique_ptr<CTableBlock>> blocks;
  CachedFileStanding Standing(uint8_t, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t, CacheBlockEntry*, uint16_t) override { return 0; }
  int32_t AttachCacheBlock(uint8_t file, uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                           CachedBlockDescriptor** descriptor) override {
    blocks.push_back(std::make_unique<CTableBlock>(block, 16384, file, 1));
    blocks.back()->SetHolder(entry, kHoldLruSlot, image);
    *descriptor = blocks.back().get();
    return kAttachedNow;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

std::vector<std::byte> Pristine() {
  std::vector<std::byte> bytes = EmptyCacheRegion(kBlocks, kFirstFree);
  CacheRegionView view(bytes.data(), bytes.size());
  CacheBufferHeader* head = view.header();
  for (uint32_t b = kFirstFree; b < kFirstFree + 4; ++b) {
    InitBlockHeader(reinterpret_cast<uint8_t*>(view.BlockAt(b)), b, 16384, 1, 0);
  }
  struct NoBlocks final : LoadSlotBlockSource {
    int32_t TakeLoadSlotBlock(uint32_t*) override { return 1; }
  } none;
  (void)CarveLoadSlotGroup(head, 1, none);
  LoadSlot* slots = reinterpret_cast<LoadSlot*>(bytes.data() + kLoadSlotAreaOffset);
  for (int32_t i = 0; i < 4; ++i) {
    slots[i].State = 1;
    slots[i].CacheOffset = (kFirstFree + 4 + i) * kCacheBlockSize;
    slots[i].CheckByte = LoadSlotCheckByte(slots[i].CacheOffset);
    slots[i].Size = 16384;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::byte> bytes = Pristine();
  for (size_t at = 0; at + 7 <= size; at += 7) {
    const uint32_t block = data[at] % kBlocks;
    uint16_t offset = 0;
    std::memcpy(&offset, data + at + 1, 2);
    if (offset > kCacheBlockSize - 4) continue;
    std::memcpy(bytes.data() + block * kCacheBlockSize + offset, data + at + 3, 4);
  }
  Files files;
  BufferCacheSettings settings;
  settings.files = &files;
  CBufferCacheManage cache(settings);
  if (cache.AttachView(CacheRegionView(bytes.data(), bytes.size())) == 0) {
    (void)cache.AttachCacheBlocks(nullptr);
    CacheBlockEntry* victim = nullptr;
    (void)cache.FindLruVictim(nullptr, &victim, 0);
  }
  (void)AnswerPostedLoads(CacheRegionView(bytes.data(), bytes.size()), 1, [](const LoadSlot& slot, std::byte* into) {
    std::memset(into, 0, static_cast<size_t>(slot.Size));
    return true;
  });
  return 0;
}
