/*
 * Frees a table-file block by pushing its Map entry onto the free chain of its size class. Under
 * the file's lock the owner unlinks the block, the entry takes over the old chain head, and the
 * header's head becomes this block. The Map block and the header are then both flagged changed,
 * since each was altered.
 */
#include "server/storage/cache/file_free_chain.h"

#include <atomic>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/cached_file.h"
#include "core/memory/unaligned.h"

namespace trelun {

int32_t RecycleFileBlock(const CachedFileAccess& file, IObjectBlockUnlink* owner, uint32_t block_number,
                         int32_t size) {
  if (file.file_lock != nullptr) EnterLockPair(*file.file_lock);
  // The push below overwrites the entry's next link and owner, so the owner unlinks the block
  // first.
  if (owner != nullptr) owner->UnlinkBlock(block_number);
  const int32_t size_class = formats::FreeChainClassOf(size);
  std::byte* map = file.region.FindMapBlock(file.header, block_number);
  std::byte* entry = file.region.FindMapEntry(file.header, block_number);
  int32_t rc = kDataIdToPointerFailed;
  if (entry != nullptr) {
    // The heads are 4-byte numbers side by side: class 3 lies 12 bytes behind the first.
    const size_t head_at = formats::kFreeChainHeadsOffset + size_class * sizeof(int32_t);
    auto* bytes = formats::LayoutBytes(file.header);
    const auto head = LoadUnaligned<int32_t>(bytes, head_at);
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, NextBlockNumber, static_cast<uint32_t>(head));
    BYTE_LAYOUT_STORE(entry, formats::MapEntry, OwnerTableId, uint32_t{0});
    StoreUnaligned<int32_t>(bytes, head_at, static_cast<int32_t>(block_number));
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(map + offsetof(formats::FileMapBlock, Changed))).store(1);
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(file.header + offsetof(formats::CachedFileHeader, Changed)))
        .store(1);
    rc = kOk;
  }
  if (file.file_lock != nullptr) LeaveLockPair(*file.file_lock);
  return rc;
}

}  // namespace trelun
