// Binding, loading and closing a memory B-tree file image, and the lookups
// that take no lock.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_init.h"
#include "formats/row_block.h"
#include "formats/shared_stamp.h"
#include "formats/system_file_flags.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/storage/index/memory_btree_file.h"

namespace trelun {

// Ties the object to a mapped file image and answers lookups from it. SetFileAddr runs BindImage,
// which checks the header, sets up a new image or loads an existing one, and then reads the index
// directory. Loading fills maps from page, block and index numbers to addresses inside the image,
// and later lookups use these. The addresses hold only while the image stays mapped, so
// ForgetImage must drop them before the mapping goes. With no image bound, lookups find nothing
// and change marks are ignored.
CMemoryBTreeFile::~CMemoryBTreeFile() { ForgetImage(); }

// A bind that fails halfway is undone, so the object holds either a whole image or none.
// ForgetImage clears only this object's view; the mapping itself stays.
int32_t CMemoryBTreeFile::SetFileAddr(uint8_t* base, size_t size) {
  ForgetImage();
  const int32_t rc = BindImage(base, size);
  if (rc != kOk) ForgetImage();
  return rc;
}

int32_t CMemoryBTreeFile::BindImage(uint8_t* base, size_t size) {
  if (int32_t rc = CheckMemoryFileHeader(MemoryImage{base, size}, kMemoryBTreeFileType); rc != kOk) return rc;
  base_ = header_ = base;
  size_ = size;
  // A stored size of 0 is replaced by the mapped size first, because the block count and the range
  // checks are computed from this field.
  if (LAYOUT_LOAD(header_, MemoryFileHeader, file_size) == 0) {
    LAYOUT_STORE(header_, MemoryFileHeader, file_size, static_cast<int64_t>(size));
  }
  // Block numbers must stay below this. A file of 1048576 bytes gives 128 + 1 = 129, so 128 is the
  // highest number accepted.
  most_blocks_ = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) / kBTreeNodeSize + 1;
  // The trailing parentheses zero the marks, and LoadExistingImage relies on that to notice a
  // block met twice.
  recycled_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(most_blocks_)]());
  if (recycled_ == nullptr || page_map_.Init(8) != kOk ||
      block_map_.Init(static_cast<uint32_t>(std::clamp<int64_t>(most_blocks_, 8, 1 << 20))) != kOk) {
    return kOutOfMemory;
  }
  // No first map page means a new image. It is initialised here and its page registered by hand as
  // number 1, since the walk that registers pages runs only for an existing image.
  if (LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page) == 0) {
    InitMemoryFileImage(image(), services_.stamps->NewStamp(), kMemoryBTreeFileType);
    const int64_t first = LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page);
    if (page_map_.Insert(1, base_ + first) != kOk) return kOutOfMemory;
  } else if (int32_t rc = LoadExistingImage(); rc != kOk) {
    return rc;
  }
  // Read only now, because for a new image the header is filled in by the branch above.
  file_number_ = LAYOUT_LOAD(header_, MemoryFileHeader, file_number);
  data_start_ = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  if (int32_t rc = BindDirectory(); rc != kOk) return rc;
  ReportFreeSpace();
  return kOk;
}

int32_t CMemoryBTreeFile::LoadExistingImage() {
  // Checked whole before anything is registered: a damaged image binds
  // nothing.
  auto no_page = [](int32_t, int64_t) {};
  // Every block number must fit the file's count of blocks, and a block
  // may lie on the recycle chain once.
  bool sound = true;
  // The callback cannot stop the walk, so it collects its verdict in sound, which never turns true
  // again once false.
  auto in_range = [&](const MappedBlock& block) { sound = sound && block.block_number < most_blocks_; };
  if (int32_t rc = WalkMapPages(image(), no_page, in_range); rc != kOk || !sound) return kMemoryFileDamaged;
  auto once = [&](const MappedBlock& block) {
    uint8_t& mark = recycled_[static_cast<size_t>(block.block_number)];
    sound = sound && mark == 0;
    mark = 1;
  };
  const int64_t recycle = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  if (int32_t rc = WalkMapChain(image(), recycle, once); rc != kOk || !sound) return kMemoryFileDamaged;
  // The callbacks return nothing, so the first failed insert is kept here and turns the rest of
  // the walk into no-ops.
  int32_t failure = kOk;
  int32_t next = LAYOUT_LOAD(header_, MemoryFileHeader, next_block_number);
  auto on_page = [&](int32_t number, int64_t offset) {
    if (failure == kOk && page_map_.Insert(static_cast<uint32_t>(number), base_ + offset) != kOk) {
      failure = kOutOfMemory;
    }
  };
  auto on_block = [&](const MappedBlock& block) {
    if (failure != kOk) return;
    if (block_map_.Insert(static_cast<uint32_t>(block.block_number), base_ + block.block_offset) != kOk) {
      failure = kOutOfMemory;
    }
    // Keeps the next number past the mapped blocks: with 5 in the header and block 9 in the map,
    // it becomes 10.
    next = std::max(next, block.block_number + 1);
  };
  if (int32_t rc = WalkMapPages(image(), on_page, on_block); rc != kOk) return rc;
  LAYOUT_STORE(header_, MemoryFileHeader, next_block_number, next);
  return failure;
}

int32_t CMemoryBTreeFile::BindDirectory() {
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  if (index_map_.Init(static_cast<uint32_t>(capacity)) != kOk) return kOutOfMemory;
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t* entry = base_ + IndexDirectoryEntryOffset(i);
    const int32_t id = LAYOUT_LOAD(entry, IndexDirectoryEntry, index_id);
    // Id 0 marks a free slot. Slots in use need not be adjacent, so the scan goes on to the full
    // capacity.
    if (id == 0) continue;
    // Two entries of one index, or an id the map cannot hold: not an image
    // this file wrote.
    if (id == -1 || EntryOf(static_cast<uint32_t>(id)) != nullptr ||
        LAYOUT_LOAD(entry, IndexDirectoryEntry, signature_length) > kIndexSignatureBytes) {
      return kMemoryFileDamaged;
    }
    // Inserted before the next slot is read, which is how a repeat is noticed: if slots 2 and 5
    // both carry id 7, slot 5 finds the entry of slot 2.
    if (index_map_.Insert(id, entry) != kOk) return kOutOfMemory;
    // An entry whose index the catalogue no longer knows is kept.
    if (services_.descriptors == nullptr) continue;
    if (IndexInfo* index = services_.descriptors->FindIndex(id); index != nullptr) BindIndexInfo(index);
  }
  return kOk;
}

// Works on an empty object too, as SetFileAddr and the destructor may call it with nothing bound.
void CMemoryBTreeFile::ForgetImage() {
  index_map_.RemoveAll();
  block_map_.RemoveAll();
  page_map_.RemoveAll();
  base_ = header_ = nullptr;
  size_ = 0;
  file_number_ = 0;
  data_start_ = 0;
  recycled_.reset();
  most_blocks_ = 0;
}

// The maps go first, as they point into the mapping that CloseMapping ends.
int32_t CMemoryBTreeFile::Close() {
  ForgetImage();
  CloseMapping();
  return kOk;
}

void CMemoryBTreeFile::ReportFreeSpace() {
  if (services_.space == nullptr || header_ == nullptr) return;
  int64_t free = 0;
  {
    // The lock covers both reads, so size and mark belong together. The block ends before the
    // report, so the receiver is not called with the file lock held.
    CSessionCriticalPtr lock(file_lock_, nullptr);
    free = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) - LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  }
  services_.space->OnFileSpaceChange(free, kMemoryBTreeFileType);
}

// Needs a bound header. The stamp goes in before the flag, and the flag is stored with release
// order, so a reader that loads the flag as 1 with acquire order also sees the stamp.
void CMemoryBTreeFile::MarkHeaderChanged(int64_t stamp) {
  RaiseSharedStamp(header_ + offsetof(MemoryFileHeader, newest_change), stamp);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
}

void CMemoryBTreeFile::SetFileModified(const StorageCallContext& context) {
  if (header_ != nullptr) MarkHeaderChanged(context.stamp);
}

// The start is included and the end is not: with data_start_ 4096 and a size of 8192, offset 4096
// passes and 8192 fails.
bool CMemoryBTreeFile::OffsetInFile(int64_t offset) const {
  return header_ != nullptr && offset >= data_start_ && offset < LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
}

// Block 0 and an unbound file give null quietly, while an unknown number or an address outside the
// data area is also traced. The result points into the image and must not be used after
// ForgetImage and unmapping.
uint8_t* CMemoryBTreeFile::ConvertBlockNotoAddr(const IndexFileContext&, CacheBlockGuard*, uint32_t block,
                                                uint8_t) {
  if (block == 0 || base_ == nullptr) return nullptr;
  auto* address = static_cast<uint8_t*>(block_map_.Find(block));
  if (address == nullptr || !OffsetInFile(address - base_)) {
    Trace("CMemoryBTreeFile::ConvertBlockNotoAddr", kLogBlockNumberFailedFindBlockData, static_cast<int>(block));
    return nullptr;
  }
  return address;
}

uint8_t* CMemoryBTreeFile::ConvertOffsettoAddr(const IndexFileContext&, CacheBlockGuard*, int64_t offset) {
  if (offset == 0 || !OffsetInFile(offset)) {
    Trace("CMemoryBTreeFile::ConvertOffsettoAddr", kLogCMemoryBTreeFileConvertOffsettoAddrMessage,
          static_cast<long long>(offset));
    return nullptr;
  }
  return base_ + offset;
}

// Unlike ConvertBlockNotoAddr, a miss is not traced. The output is written in either case, null on
// a miss.
int32_t CMemoryBTreeFile::GetBlockAddress(uint32_t block_number, uint8_t** address) {
  *address = base_ == nullptr ? nullptr : static_cast<uint8_t*>(block_map_.Find(block_number));
  return *address != nullptr ? kOk : kNullArgument;
}

// Returns a result code, not a truth value: kOk, when the index has an entry. Id 0 is refused
// first because it marks free directory slots.
int32_t CMemoryBTreeFile::HasObject(int32_t index_id) {
  return index_id != 0 && EntryOf(static_cast<uint32_t>(index_id)) != nullptr ? kOk : kNullArgument;
}

}  // namespace trelun
