// The block figures of an object in a memory data file, counted over its
// directory entry's two chains (checked walks of the image).
#include "core/locks/session_lock_guard.h"
#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "server/storage/memfile/memory_file.h"

namespace trelun {

// Adds one directory entry's blocks to running totals that the caller has zeroed, so
// GetObjectBlockCounts can call it for an object and then its companion and get one sum. The block
// total includes the blocks of the empty chain. A failed walk returns at once and leaves what was
// counted so far in the outputs.
int32_t CMemoryFile::CountEntryBlocks(const uint8_t* entry, int32_t* blocks, int32_t* empty_blocks,
                                      int64_t* bytes) const {
  auto count = [&](const MappedBlock& block) {
    ++*blocks;
    *bytes += LAYOUT_LOAD(base_ + block.block_offset, BlockHeader, BlockSize);
  };
  const int64_t full = LAYOUT_LOAD(entry, ObjectDirectoryEntry, full_chain);
  if (int32_t rc = WalkMapChain(image(), full, count); rc != kOk) return rc;
  // Taken between the walks, so the difference is the empty chain alone, even when the totals
  // began above zero: 3 full and 2 empty blocks give before = 3, blocks = 5, and 2 more empty
  // ones.
  const int32_t before = *blocks;
  const int64_t empty = LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain);
  if (int32_t rc = WalkMapChain(image(), empty, count); rc != kOk) return rc;
  *empty_blocks += *blocks - before;
  return kOk;
}

int32_t CMemoryFile::GetObjectBlockCounts(const Context& context, int32_t object_id, uint8_t kind, int32_t* blocks,
                                          int32_t* empty_blocks, int64_t* bytes) {
  *blocks = *empty_blocks = 0;
  *bytes = 0;
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  int64_t* rows = nullptr;
  int64_t* second = nullptr;
  uint8_t* entry = nullptr;
  if (FindObjectEntry(object_id, kind, &rows, &second, &entry) != kOk) return kDataFileEntryNotFound;
  if (int32_t rc = CountEntryBlocks(entry, blocks, empty_blocks, bytes); rc != kOk) return rc;
  if (kind != kObjectWithCompanion) return kOk;
  // The companion lies in the entry right behind its object.
  const uint8_t* companion = entry + sizeof(ObjectDirectoryEntry);
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  // The bound is tested first: an object in the last directory entry has nothing behind it to
  // read.
  if (companion >= base_ + DirectoryEntryOffset(capacity) ||
      LAYOUT_LOAD(companion, ObjectDirectoryEntry, object_id) != object_id ||
      LAYOUT_LOAD(companion, ObjectDirectoryEntry, kind) != kCompanionObject) {
    return kOk;
  }
  return CountEntryBlocks(companion, blocks, empty_blocks, bytes);
}

}  // namespace trelun
