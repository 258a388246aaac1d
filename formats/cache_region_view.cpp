#include "formats/cache_region_view.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"

namespace trelun::formats {
bool BlockHasTag(const std::byte* block, const char* tag) { return std::memcmp(block, tag, 4) == 0; }

namespace {

bool HasTag(const std::byte* block, const char* tag) { return BlockHasTag(block, tag); }

int64_t NextBlockTableEnd(uint32_t last_block) {
  return kCacheHeaderBlocksEnd + (static_cast<int64_t>(last_block) + 1) * 4;
}

}  // namespace

uint32_t CacheRegionView::CheckedLastBlock() const {
  if (!valid()) return 0;
  const uint32_t last = BYTE_LAYOUT_LOAD(base_, CacheBufferHeader, LastBlock);
  const auto size = static_cast<int64_t>(size_);
  if ((static_cast<int64_t>(last) + 1) * kCacheBlockSize > size || NextBlockTableEnd(last) > size) return 0;
  return last;
}

uint32_t* CacheRegionView::NextBlockEntry(uint32_t block) const {
  const uint32_t last = CheckedLastBlock();
  if (last == 0 || block > last) return nullptr;
  const int64_t offset = (kCacheHeaderBlocks + block / kNextBlockEntriesPerBlock) * kCacheBlockSize +
                         static_cast<int64_t>(block % kNextBlockEntriesPerBlock) * 4;
  return reinterpret_cast<uint32_t*>(base_ + offset);
}

std::byte* CacheRegionView::CacheBlockAt(int64_t offset) const {
  if (offset < kCacheHeaderBlocksEnd || offset % kCacheBlockSize != 0) return nullptr;
  const uint32_t last = CheckedLastBlock();
  if (last == 0 || offset / kCacheBlockSize > last) return nullptr;
  return base_ + offset;
}

int32_t CacheRegionView::TakeFreeBlock(uint32_t* block) const {
  const int32_t head = BYTE_LAYOUT_LOAD(base_, CacheBufferHeader, FreeBlockHead);
  uint32_t* entry = head > 0 ? NextBlockEntry(static_cast<uint32_t>(head)) : nullptr;
  if (entry == nullptr || BlockAt(static_cast<uint32_t>(head)) == nullptr) return kNoFreeCacheBlock;
  BYTE_LAYOUT_STORE(base_, CacheBufferHeader, FreeBlockHead, static_cast<int32_t>(*entry));
  *entry = 0;
  *block = static_cast<uint32_t>(head);
  return kOk;
}

int32_t CacheRegionView::TakeFreeBlockAndFill(const void* data, size_t size, uint32_t* block) const {
  uint32_t taken = 0;
  if (TakeFreeBlock(&taken) != kOk) return kNoPreloadedBlock;
  std::memcpy(BlockAt(taken), data, size < static_cast<size_t>(kCacheBlockSize) ? size : kCacheBlockSize);
  if (block != nullptr) *block = taken;
  return kOk;
}

int32_t CacheRegionView::FirstMapOffset(const std::byte* file_header, int64_t* offset) const {
  int64_t at = BYTE_LAYOUT_LOAD(file_header, CachedFileHeader, NextHeaderCacheOffset);
  if (at == 0) return kFileHasNoMapLink;
  const auto type = static_cast<DataFileType>(BYTE_LAYOUT_LOAD(file_header, CachedFileHeader, FileType));
  const CachedFileKind* kind = KindOfCachedFile(type);
  if (kind == nullptr) return kMapChainBroken;
  // Every step moves to another block, so more steps than blocks is a cycle.
  for (uint32_t steps = 0; steps <= CheckedLastBlock(); ++steps) {
    const std::byte* block = CacheBlockAt(at);
    if (block == nullptr) return kMapChainBroken;
    if (HasTag(block, kMapBlockTag)) {
      *offset = at;
      return kOk;
    }
    if (!HasTag(block, kind->extension_tag)) return kMapChainBroken;
    at = BYTE_LAYOUT_LOAD(block, FileExtensionHeader, NextCacheOffset);
  }
  return kMapChainBroken;
}

std::byte* CacheRegionView::FindMapBlock(const std::byte* file_header, uint32_t block_number) const {
  const int32_t per_block = BYTE_LAYOUT_LOAD(file_header, CachedFileHeader, EntriesPerMapBlock);
  if (block_number == 0 || per_block <= 0) return nullptr;
  int64_t at = 0;
  if (FirstMapOffset(file_header, &at) != kOk) return nullptr;
  const uint32_t index = (block_number - 1) / static_cast<uint32_t>(per_block);
  std::byte* block = CacheBlockAt(at);
  for (uint32_t i = 0; i < index; ++i) {
    // A chain longer than the cache has blocks must loop.
    if (i > CheckedLastBlock()) return nullptr;
    block = CacheBlockAt(BYTE_LAYOUT_LOAD(block, FileMapBlock, NextCacheOffset));
    if (block == nullptr || !HasTag(block, kMapBlockTag)) return nullptr;
  }
  return block;
}

std::byte* CacheRegionView::FindMapEntry(const std::byte* file_header, uint32_t block_number) const {
  std::byte* map = FindMapBlock(file_header, block_number);
  const int32_t slot = MapSlotOf(file_header, block_number);
  if (map == nullptr || slot < 0 || slot >= kMapEntriesPerBlock) return nullptr;
  return map + kMapEntriesOffset + static_cast<size_t>(slot) * sizeof(MapEntry);
}

int32_t MapSlotOf(const std::byte* file_header, uint32_t block_number) {
  const int32_t per_block = BYTE_LAYOUT_LOAD(file_header, CachedFileHeader, EntriesPerMapBlock);
  if (block_number == 0 || per_block <= 0) return -1;
  return static_cast<int32_t>((block_number - 1) % static_cast<uint32_t>(per_block));
}

}  // namespace trelun::formats
