// Block addressing of a cached index file: block numbers and key offsets
// to pinned addresses, the Map entry of a block, and the buffer cache's
// binding of blocks found at start.
#include <algorithm>
#include <cstring>

#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

// The guard's cache is the file's (a guard made without one).
CacheBlockGuard& Bound(CacheBlockGuard* guard, CBufferCacheManage* cache) {
  // A guard that already names a cache keeps it; only an unset one is given the file's.
  if (guard->cache == nullptr) guard->cache = cache;
  return *guard;
}

}  // namespace

// Finds the entry in two steps: MapPlaceOf turns the block number into a Map block number and an
// index, then map_blocks_ gives the cached Map block. The result points into that cached block, so
// writes through it change the Map itself. Null means no header, no place for the number, or a Map
// block the file does not know.
formats::MapEntry* CCacheIndexFile::MapEntryOf(uint32_t block, formats::FileMapBlock** map) const {
  if (header_ == nullptr) return nullptr;
  const formats::MapPlace place = formats::MapPlaceOf(block, header_->EntriesPerMapBlock);
  if (place.map_number == 0) return nullptr;
  formats::FileMapBlock* found = MapBlock(place.map_number);
  if (found == nullptr) return nullptr;
  if (map != nullptr) *map = found;
  return reinterpret_cast<formats::MapEntry*>(reinterpret_cast<std::byte*>(found) + formats::kMapEntriesOffset) +
         place.entry;
}

// The result is exclusive, so loops run from 1 while b < end; without a header it is 1 and they do
// nothing. With two known Map blocks of 100 entries, held is 201: a NextBlockNumber of 500 gives
// 201, one of 150 gives 150.
uint32_t CCacheIndexFile::BlockNumberEnd() const {
  if (header_ == nullptr) return 1;
  // Both header figures are bounded before use: a negative entry count becomes 0, which leaves
  // held at 1.
  const int32_t per_map = std::clamp(int32_t{header_->EntriesPerMapBlock}, 0, formats::kMapEntriesPerBlock);
  const uint64_t held = static_cast<uint64_t>(map_blocks_.Count()) * static_cast<uint64_t>(per_map) + 1;
  const auto next = static_cast<uint64_t>(std::max(int32_t{header_->NextBlockNumber}, 1));
  return static_cast<uint32_t>(std::min(next, held));
}

int32_t CCacheIndexFile::LoadIndexBlock(const IndexFileContext& context, CacheBlockGuard& guard, CIndexBlock* block,
                                        uint8_t load_mode) {
  const formats::MapEntry* entry = MapEntryOf(block->GetBlockNumber(), nullptr);
  if (entry == nullptr) return kNullArgument;
  // The fields of a made block's entry that never change; its owner and
  // chain link change under the file lock and are not read here.
  formats::MapEntry copy{};
  copy.BlockNumber = entry->BlockNumber;
  copy.Size = entry->Size;
  copy.FilePosition = entry->FilePosition;
  // The mode is settled here from the entry's size: 16384 bytes loads with mode 1, another size
  // with mode 5.
  if (load_mode == kLoadModeBySize) load_mode = copy.Size == kIndexBlockSize ? 1 : 5;
  return LoadBlock(guard, context.session, block, copy, load_mode, true);
}

// Tries the cheapest way first: a block the guard already holds, then a pin on a resident block,
// then a load through its Map entry. The address is good for as long as the guard holds the block.
// Null covers block 0, a missing guard, an unknown block and a failed load.
uint8_t* CCacheIndexFile::ConvertBlockNotoAddr(const IndexFileContext& context, CacheBlockGuard* guard,
                                               uint32_t block, uint8_t load_mode) {
  if (block == 0 || guard == nullptr) return nullptr;
  CIndexBlock* object = GetBlockObject(block);
  if (object == nullptr) return nullptr;
  CacheBlockGuard& held = Bound(guard, services_.cache);
  // A block the guard already holds is not pinned a second time.
  const bool holds = held.held != nullptr && held.descriptor == object;
  // IsValid is asked only once the block is held; a pinned block that is not valid still goes on
  // to the load below.
  if ((holds || PinResidentBlock(held, context.session, object, true) == kOk) && object->IsValid()) {
    return object->DataAddress();
  }
  if (LoadIndexBlock(context, held, object, load_mode) != kOk) return nullptr;
  return object->DataAddress();
}

uint8_t* CCacheIndexFile::ConvertOffsettoAddr(const IndexFileContext& context, CacheBlockGuard* guard,
                                              int64_t offset) {
  // The upper bits name the block and the low 16 the byte in it: 0x30010 is byte 0x10 of block 3.
  // The unsigned cast keeps a sign bit from being shifted in.
  const auto block = static_cast<uint32_t>(static_cast<uint64_t>(offset) >> 16);
  uint8_t* data = ConvertBlockNotoAddr(context, guard, block, kAllocKeyBlock);
  return data == nullptr ? nullptr : data + (offset & 0xFFFF);
}

int32_t CCacheIndexFile::GetBlockImage(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                       uint8_t mode, uint8_t** address) {
  // Peek mode neither pins nor loads and leaves the guard alone, so the caller must keep the block
  // resident by other means. A known block without data gives -1, an unknown one kFailed.
  if (mode == kPeekLoadMode) {
    *address = nullptr;
    CIndexBlock* object = block == 0 ? nullptr : GetBlockObject(block);
    if (object == nullptr) return kFailed;
    *address = object->DataAddress();
  } else {
    *address = ConvertBlockNotoAddr(context, guard, block, mode);
  }
  return *address != nullptr ? kOk : -1;
}

int32_t CCacheIndexFile::HoldBlockData(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                       uint8_t mode, uint8_t** address) {
  *address = nullptr;
  CIndexBlock* object = block == 0 ? nullptr : GetBlockObject(block);
  if (object == nullptr || guard == nullptr) return -1;
  // A successful pin is enough here, without the IsValid test of ConvertBlockNotoAddr; that call
  // is the fallback when the pin fails.
  if (PinResidentBlock(Bound(guard, services_.cache), context.session, object, true) == kOk) {
    *address = object->DataAddress();
  } else {
    *address = ConvertBlockNotoAddr(context, guard, block, mode);
  }
  return *address != nullptr ? kOk : -1;
}

void CCacheIndexFile::AheadLockBlock(const IndexFileContext& context, CacheBlockGuard* guard, uint32_t block,
                                     uint8_t mode) {
  CIndexBlock* object = block == 0 ? nullptr : GetBlockObject(block);
  // A block that already has a data address needs no read ahead.
  if (object == nullptr || guard == nullptr || object->DataAddress() != nullptr) return;
  const formats::MapEntry* entry = MapEntryOf(block, nullptr);
  if (entry == nullptr) return;
  formats::MapEntry copy{};
  copy.BlockNumber = entry->BlockNumber;
  copy.Size = entry->Size;
  copy.FilePosition = entry->FilePosition;
  // A read started ahead that fails is tried again by the read that needs
  // the block.
  (void)AheadLock(Bound(guard, services_.cache), context.session, object, copy, mode);
}

// Answers 0 for a block without a Map entry, which equals no index id because AddIndexEntry
// refuses 0.
uint32_t CCacheIndexFile::GetBlockOwner(uint32_t block) {
  const formats::MapEntry* entry = MapEntryOf(block, nullptr);
  return entry == nullptr ? 0 : entry->OwnerTableId;
}

int32_t CCacheIndexFile::AttachCacheBlock(uint32_t block, CacheBlockEntry* entry, uint8_t* image,
                                          CachedBlockDescriptor** bound) {
  CIndexBlock* object = GetBlockObject(block);
  // The caller's *bound is left untouched for an unknown block; it is written only when a holder
  // was found.
  if (object == nullptr) return kAttachedBefore;
  void* holder = nullptr;
  uint8_t hold = 0;
  object->GetHolder(&holder, &hold);
  if (holder != nullptr) {
    *bound = object;
    return kAttachedBefore;
  }
  object->SetHolder(entry, kHoldLruSlot, image);
  return kAttachedNow;
}

// Only looks the address up: no pin is taken and nothing is loaded, so a known block that is not
// resident gives kNullArgument too.
int32_t CCacheIndexFile::GetBlockAddress(uint32_t block_number, uint8_t** address) {
  CIndexBlock* object = GetBlockObject(block_number);
  *address = object == nullptr ? nullptr : object->DataAddress();
  return *address != nullptr ? kOk : kNullArgument;
}

}  // namespace trelun
