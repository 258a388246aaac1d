// Dropping and emptying an object of a memory data file: the blocks of its
// chains go to the recycle chain, where their ChangeStamp decides when
// they are reused (readers of older snapshots may still look at them).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/memfile/memory_file.h"

namespace trelun {

namespace {

// The object's entry (not a companion's) and, for a graph object, its
// companion right behind it; null when absent.
struct ObjectEntries {
  uint8_t* main = nullptr;
  uint8_t* companion = nullptr;
};

ObjectEntries FindEntries(uint8_t* base, int32_t capacity, int32_t object_id) {
  ObjectEntries found;
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t* at = base + DirectoryEntryOffset(i);
    if (LAYOUT_LOAD(at, ObjectDirectoryEntry, object_id) != object_id) continue;
    if (LAYOUT_LOAD(at, ObjectDirectoryEntry, kind) == kCompanionObject) continue;
    found.main = at;
    if (LAYOUT_LOAD(at, ObjectDirectoryEntry, kind) == kObjectWithCompanion && i + 1 < capacity) {
      uint8_t* next = at + sizeof(ObjectDirectoryEntry);
      if (LAYOUT_LOAD(next, ObjectDirectoryEntry, object_id) == object_id &&
          LAYOUT_LOAD(next, ObjectDirectoryEntry, kind) == kCompanionObject) {
        found.companion = next;
      }
    }
    return found;
  }
  return found;
}

}  // namespace

int32_t CMemoryFile::DropObject(const Context& context, int32_t object_id) {
  return ReleaseObjectBlocks(context, object_id, false);
}

int32_t CMemoryFile::TruncateObject(const Context& context, int32_t object_id) {
  return ReleaseObjectBlocks(context, object_id, true);
}

int32_t CMemoryFile::ReleaseObjectBlocks(const Context& context, int32_t object_id, bool keep_entries) {
  if (header_ == nullptr) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  return ReleaseEntries(context, object_id, keep_entries);
}

int32_t CMemoryFile::ReleaseEntries(const Context& context, int32_t object_id, bool keep_entries) {
  const ObjectEntries entries =
      FindEntries(base_, LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity), object_id);
  if (entries.main == nullptr) return kOk;
  // Every chain is checked whole before one entry moves.
  std::vector<int64_t> moved;
  auto collect = [&moved](const MappedBlock& block) { moved.push_back(block.entry_offset); };
  try {
    for (uint8_t* entry : {entries.main, entries.companion}) {
      if (entry == nullptr) continue;
      for (int64_t head : {LAYOUT_LOAD(entry, ObjectDirectoryEntry, full_chain),
                           LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain)}) {
        if (int32_t rc = WalkMapChain(image(), head, collect); rc != kOk) return rc;
      }
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (services_.binder != nullptr) services_.binder->ObjectBlocksReleased(this, object_id, keep_entries);
  // Behind the blocks recycled before: pushed in front of them, the freshly
  // released blocks (which readers may still see) stopped every scan for a
  // reusable block, and a table that TRUNCATE emptied took new blocks from
  // free space until the file was full.
  AppendRecycled(moved);
  int32_t freed = 0;
  for (uint8_t* entry : {entries.main, entries.companion}) {
    if (entry == nullptr) continue;
    LAYOUT_STORE(entry, ObjectDirectoryEntry, full_chain, int64_t{0});
    LAYOUT_STORE(entry, ObjectDirectoryEntry, empty_chain, int64_t{0});
    LAYOUT_STORE(entry, ObjectDirectoryEntry, row_counter, int64_t{0});
    if (!keep_entries) {
      LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, 0);
      ++freed;
    }
  }
  LAYOUT_STORE(header_, MemoryFileHeader, object_count, LAYOUT_LOAD(header_, MemoryFileHeader, object_count) - freed);
  RaiseSharedStamp(header_ + offsetof(MemoryFileHeader, newest_change), context.stamp);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
  return kOk;
}

}  // namespace trelun

namespace trelun {

namespace {

// The first index from which `width` entries in a row are free, or -1.
int32_t FirstFreeEntries(uint8_t* base, int32_t capacity, int32_t width) {
  for (int32_t i = 0; i + width <= capacity; ++i) {
    bool free = true;
    for (int32_t k = 0; k < width && free; ++k) {
      free = LAYOUT_LOAD(base + DirectoryEntryOffset(i + k), ObjectDirectoryEntry, object_id) == 0;
    }
    if (free) return i;
  }
  return -1;
}

}  // namespace

int32_t CMemoryFile::AddObject(const Context& context, int32_t object_id, uint8_t kind, int64_t second_counter) {
  if (header_ == nullptr || object_id == 0) return kNullArgument;
  CSessionCriticalPtr lock(file_lock_, context.session);
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  // An object id is the catalogue's and names one table: an entry of it
  // here already was left by a creation of the same id that a crash cut
  // short (the id is handed out again after the restart). A second entry
  // would give the table two sets of chains, of which a TRUNCATE or DROP
  // would empty the leftover one and the next start bind either.
  if (FindEntries(base_, capacity, object_id).main != nullptr) {
    if (int32_t rc = ReleaseEntries(context, object_id, false); rc != kOk) return rc;
    Trace("CMemoryFile::AddObject", kLogDirectoryHeldEntryObject, object_id);
  }
  const int32_t count = LAYOUT_LOAD(header_, MemoryFileHeader, object_count);
  const int32_t width = kind == kObjectWithCompanion ? 2 : 1;
  if (count + width > capacity) return kObjectsInFileFull;
  const int32_t first = FirstFreeEntries(base_, capacity, width);
  if (first < 0) return kFailed;
  for (int32_t k = 0; k < width; ++k) {
    uint8_t* entry = base_ + DirectoryEntryOffset(first + k);
    std::memset(entry, 0, sizeof(ObjectDirectoryEntry));
    LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, object_id);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, kind, k == 0 ? kind : kCompanionObject);
    if (k == 0) LAYOUT_STORE(entry, ObjectDirectoryEntry, second_counter, second_counter);
  }
  LAYOUT_STORE(header_, MemoryFileHeader, object_count, count + width);
  highest_directory_index_ = std::max(highest_directory_index_, first + width - 1);
  RaiseSharedStamp(header_ + offsetof(MemoryFileHeader, newest_change), context.stamp);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
  if (services_.binder == nullptr) return kOk;
  for (int32_t k = 0; k < width; ++k) {
    uint8_t* entry = base_ + DirectoryEntryOffset(first + k);
    const DirectoryBinding binding{this, first + k, object_id, LAYOUT_LOAD(entry, ObjectDirectoryEntry, kind), entry,
                                   base_, size_, &file_lock_};
    bool known = false;
    const int32_t rc = services_.binder->BindEntry(binding, &known);
    if (rc == kOk) continue;
    // Nothing half made: the entries are free again.
    for (int32_t j = 0; j < width; ++j) {
      LAYOUT_STORE(base_ + DirectoryEntryOffset(first + j), ObjectDirectoryEntry, object_id, 0);
    }
    LAYOUT_STORE(header_, MemoryFileHeader, object_count, count);
    return rc;
  }
  return kOk;
}

}  // namespace trelun
