/*
 * Attaches a mapped memory data file image and answers lookups in it. Open maps the image and
 * hands it to SetFileAddr, which either formats a fresh image or checks and loads an existing one,
 * then passes the directory entries in use to the binder. Loading fills two maps, from page number
 * to address and from block number to block object, and the later lookups go through them. Release
 * takes all of this down in reverse dependency order and serves Close, the destructor and a failed
 * Open alike. Measuring usage and copying for a save run under the file lock.
 */
#include "server/storage/memfile/memory_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/block_change_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_init.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file_usage.h"
#include "server/storage/memfile/memory_mapping_open.h"

namespace trelun {

CMemoryFile::~CMemoryFile() { Release(); }

// A mapping call that succeeds without giving a base returns its kOk here with nothing bound, so
// is_open() stays false. Any failure after mapping goes through Release, because SetFileAddr can
// stop with base_ set and its maps partly filled.
int32_t CMemoryFile::Open(const MemoryFileRecord& record) {
  uint8_t* base = nullptr;
  if (int32_t rc = OpenMemoryMapping(mapping_, record, kDataFileOpenMessages, &base); rc != kOk || base == nullptr) {
    return rc;
  }
  const int32_t rc = SetFileAddr(base, mapping_.size());
  if (rc != kOk) {
    if (rc == kMemoryFileDamaged) LogDamagedMemoryFile(record, kDataFileOpenMessages);
    Release();
  }
  return rc;
}

int32_t CMemoryFile::SetFileAddr(uint8_t* base, size_t size) {
  base_ = header_ = base;
  size_ = size;
  if (int32_t rc = CheckMemoryFileHeader(image(), kMemoryDataFileType); rc != kOk) return rc;
  file_number_ = LAYOUT_LOAD(header_, MemoryFileHeader, file_number);
  // The header's block count sizes the block map, but no more blocks than
  // fit below the allocation mark: the count is stored bytes.
  const bool initialised = LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page) != 0;
  // With a stored count of 1000000 and room for 500 entries the map is sized for 500; a fresh
  // image counts as 0 and gets the minimum of 8.
  const int64_t blocks = initialised ? std::min<int64_t>(LAYOUT_LOAD(header_, MemoryFileHeader, block_count),
                                                         MostChainEntries(image()))
                                     : 0;
  if (page_map_.Init(8) != kOk || block_map_.Init(static_cast<uint32_t>(std::max<int64_t>(blocks, 8))) != kOk) {
    return kOutOfMemory;
  }
  // A zero first_map_page marks an image never formatted. Formatting sets the field, so it is read
  // again afterwards, and page 1 is entered by hand because no walk runs on this path.
  if (LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page) == 0) {
    InitMemoryFileImage(image(), services_.stamps->NewStamp());
    const int64_t first = LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page);
    if (page_map_.Insert(1, base_ + first) != kOk) return kOutOfMemory;
  } else if (int32_t rc = LoadExistingImage(); rc != kOk) {
    return rc;
  }
  if (int32_t rc = BindDirectory(); rc != kOk) return rc;
  if (services_.space != nullptr) {
    // Only the space above the allocation mark is reported; recycled blocks are not added to it.
    const int64_t free = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) -
                         LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
    services_.space->OnFileSpaceChange(free, kMemoryDataFileType);
  }
  return kOk;
}

int32_t CMemoryFile::LoadExistingImage() {
  // The first pass only checks, so a damaged image is refused before any
  // block header is repaired or any object made.
  auto no_page = [](int32_t, int64_t) {};
  auto no_block = [](const MappedBlock&) {};
  if (int32_t rc = WalkMapPages(image(), no_page, no_block); rc != kOk) return rc;
  const int64_t recycle = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  // The recycle chain is walked for checking only. Block objects come from the map page walk
  // below.
  if (int32_t rc = WalkMapChain(image(), recycle, no_block); rc != kOk) return rc;

  // The callbacks return nothing to the walk, so the first failure is kept here and turns the
  // remaining calls into no-ops until the walk ends.
  int32_t failure = kOk;
  auto on_page = [&](int32_t number, int64_t offset) {
    if (failure == kOk && page_map_.Insert(static_cast<uint32_t>(number), base_ + offset) != kOk) {
      failure = kOutOfMemory;
    }
  };
  auto on_block = [&](const MappedBlock& block) {
    if (failure == kOk) failure = RegisterBlock(block);
  };
  if (int32_t rc = WalkMapPages(image(), on_page, on_block); rc != kOk) return rc;
  return failure;
}

// Makes the block object for one map entry. Once inserted, it belongs to block_map_ and is deleted
// by Release; if the insert fails it is deleted here.
int32_t CMemoryFile::RegisterBlock(const MappedBlock& mapped) {
  uint8_t* image_bytes = base_ + mapped.block_offset;
  const auto number = static_cast<uint32_t>(mapped.block_number);
  // The map entry names the block; a header that says otherwise is repaired.
  if (LAYOUT_LOAD(image_bytes, BlockHeader, BlockNumber) != number) {
    LAYOUT_STORE(image_bytes, BlockHeader, BlockNumber, number);
  }
  // Nobody can be inside a block of an image only now bound: a count left
  // in its change guard is that of a writer that died with its server.
  if (formats::CarriesChangeGuard(image_bytes, true) &&
      LAYOUT_LOAD(image_bytes, BlockHeader, BlockSize) >= kRowBlockHeaderSize) {
    formats::ClearBlockChangeGuard(image_bytes);
  }
  auto* block = new (std::nothrow) CMemoryBlock();
  if (block == nullptr) return kOutOfMemory;
  block->Bind(this, image_bytes, static_cast<size_t>(LAYOUT_LOAD(image_bytes, BlockHeader, BlockSize)));
  if (block_map_.Insert(number, block) != kOk) {
    delete block;
    return kOutOfMemory;
  }
  // Keeps next_block_number above every registered number: block 57 with a stored 50 raises it to
  // 58. Release deletes objects only below this number, so one at or above it would leak.
  if (mapped.block_number >= LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number)) {
    LAYOUT_STORE(header_, MemoryFileHeader, next_block_number, mapped.block_number + 1);
  }
  return kOk;
}

int32_t CMemoryFile::BindDirectory() {
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  const uint8_t file_number = GetFileNumber();
  for (int32_t index = 0; index < capacity; ++index) {
    uint8_t* entry = base_ + DirectoryEntryOffset(index);
    const int32_t object_id = LAYOUT_LOAD(entry, ObjectDirectoryEntry, object_id);
    if (object_id == 0) continue;
    // Recorded even without a binder, since HasObject and CopyHeaderForSave stop their directory
    // scans at this index.
    highest_directory_index_ = index;
    if (services_.binder == nullptr) continue;
    DirectoryBinding binding{this, index, object_id, LAYOUT_LOAD(entry, ObjectDirectoryEntry, kind), entry,
                             base_, size_, &file_lock_};
    bool known = false;
    if (int32_t rc = services_.binder->BindEntry(binding, &known); rc != kOk) return rc;
    // An entry the binder does not know is logged and skipped; it does not stop the file from
    // opening.
    if (!known) {
      Trace("CMemoryFile::SetFileAddr", kLogObjectFileDoesNotExistSystem, object_id, int{file_number});
    }
  }
  return kOk;
}

void CMemoryFile::Release() {
  // Unbinding comes first because the bindings hold pointers to this file's image and lock. The
  // base_ test makes a second call, such as the destructor's after Close, skip it.
  if (services_.binder != nullptr && base_ != nullptr) services_.binder->UnbindFile(this);
  // Every block object was registered under its own number, which its map
  // entry gives; walk the numbers the file has handed out.
  if (block_map_.GetState() != CMapPtr::kNotInitialised) {
    // The upper bound is read from the image, so the block objects must go before the mapping is
    // closed.
    const int32_t next = header_ ? LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number) : 0;
    for (int32_t n = 1; n < next && block_map_.Count() > 0; ++n) {
      delete static_cast<CMemoryBlock*>(block_map_.Remove(static_cast<uint32_t>(n)));
    }
    block_map_.RemoveAll();
  }
  page_map_.RemoveAll();
  mapping_.Close();
  base_ = header_ = nullptr;
  size_ = 0;
  highest_directory_index_ = -1;
  file_number_ = 0;
}

int32_t CMemoryFile::Close() {
  Release();
  return kOk;
}

uint8_t CMemoryFile::GetFileNumber() const { return file_number_; }

uint8_t* CMemoryFile::GetMapPage(int32_t page_number) const {
  return static_cast<uint8_t*>(page_map_.Find(static_cast<uint32_t>(page_number)));
}

CMemoryBlock* CMemoryFile::GetBlock(uint32_t block_number) const {
  return static_cast<CMemoryBlock*>(block_map_.Find(block_number));
}

CMemoryBlock* CMemoryFile::GetBlockByDataID(DataID id) const {
  // The same block number can exist in another file, so the file part of the DataID must match
  // first. The header_ test is needed because a closed file has file_number_ 0, which an id could
  // carry.
  if (header_ == nullptr || DataIDFile(id) != file_number_) return nullptr;
  return GetBlock(static_cast<uint32_t>(DataIDBlock(id)));
}

int32_t CMemoryFile::GetBlockAddress(uint32_t block_number, uint8_t** address) {
  CMemoryBlock* block = GetBlock(block_number);
  *address = block ? block->GetImage() : nullptr;
  return block ? kOk : kNullArgument;
}

int32_t CMemoryFile::GetBlockSize(uint32_t block_number, int32_t* size) {
  CMemoryBlock* block = GetBlock(block_number);
  *size = block ? block->GetBlockSize() : 0;
  return block ? kOk : kBlockNotInFile;
}

int32_t CMemoryFile::GetRowLockState(const Context& context, DataID id, uint8_t* state, int64_t* stamp) {
  *state = 0;
  *stamp = 0;
  CMemoryBlock* block = GetBlockByDataID(id);
  return block ? block->GetRowLockState(context, id, state, stamp) : kBlockNotInFile;
}

void CMemoryFile::SetFileModified(const Context& context) {
  // The stamp is raised before the flag is stored with release order, so a thread that reads the
  // flag as 1 with acquire order also sees the stamp.
  RaiseSharedStamp(header_ + offsetof(MemoryFileHeader, newest_change), context.stamp);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
}

int32_t CMemoryFile::GetFileUsage(const Context& context, FileUsage* usage) {
  CSessionCriticalPtr guard(file_lock_, context.session);
  return MeasureFileUsage(image(), usage);
}

int32_t CMemoryFile::CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) {
  CSessionCriticalPtr guard(file_lock_, session);
  const int64_t data_start = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  // Tested before any flag is cleared, so a short buffer leaves the file still marked as changed.
  if (size < data_start) return kFileHeadBufferTooSmall;
  // Cleared before the copy: a change arriving during the copy sets the flag again and is left for
  // the next save.
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(0, std::memory_order_release);
  std::memcpy(buffer, header_, static_cast<size_t>(data_start));
  // Entry flags are cleared after the header copy, so an entry lying within the copied bytes keeps
  // its flag there as it was.
  for (int32_t index = 0; index <= highest_directory_index_; ++index) {
    uint8_t* entry = base_ + DirectoryEntryOffset(index);
    if (LAYOUT_LOAD(entry, ObjectDirectoryEntry, object_id) == 0) continue;
    SharedByte(entry, offsetof(ObjectDirectoryEntry, changed)).store(0, std::memory_order_release);
  }
  // Each map page is followed by room for a second copy of itself, which is refreshed here under
  // the lock. The loop ends at the first number without a page, so page numbers must run from 1
  // without gaps.
  for (int32_t number = 1;; ++number) {
    uint8_t* page = GetMapPage(number);
    if (page == nullptr) break;
    std::memcpy(page + kMapPageSize, page, kMapPageSize);
  }
  return kOk;
}

int32_t CMemoryFile::HasObject(int32_t object_id) {
  // On a closed file the highest index is -1, so the loop never touches the null base_.
  for (int32_t index = 0; index <= highest_directory_index_; ++index) {
    if (LAYOUT_LOAD(base_ + DirectoryEntryOffset(index), ObjectDirectoryEntry, object_id) == object_id) return kOk;
  }
  return kNullArgument;
}

// Both id and kind must match, over the whole directory capacity. The pointers returned lead into
// the mapped image and are valid only until Release; a closed file or no match gives 1 with all of
// them null.
int32_t CMemoryFile::FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter,
                                     int64_t** second_counter, uint8_t** entry) {
  *row_counter = *second_counter = nullptr;
  *entry = nullptr;
  if (header_ == nullptr) return 1;
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  for (int32_t index = 0; index < capacity; ++index) {
    uint8_t* at = base_ + DirectoryEntryOffset(index);
    if (LAYOUT_LOAD(at, ObjectDirectoryEntry, object_id) != object_id ||
        LAYOUT_LOAD(at, ObjectDirectoryEntry, kind) != kind) {
      continue;
    }
    // The counters sit at unaligned offsets: callers go through memcpy.
    *row_counter = reinterpret_cast<int64_t*>(at + offsetof(ObjectDirectoryEntry, row_counter));
    // For a companion entry second_counter stays null although the call succeeds, so callers must
    // test it before use.
    if (kind != kCompanionObject) {
      *second_counter = reinterpret_cast<int64_t*>(at + offsetof(ObjectDirectoryEntry, second_counter));
    }
    *entry = at;
    return kOk;
  }
  return 1;
}

}  // namespace trelun
