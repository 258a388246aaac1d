// Binding, loading and closing a memory hash index file image, its
// directory, and the lookups that take no lock.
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
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

bool IsHashIntKind(uint8_t kind) {
  return kind == kHashIntKind || kind == kHashBigintKind || kind == kHashIntOtherKind;
}
bool IsHashCharKind(uint8_t kind) { return kind == kHashCharKind || kind == kHashCharOtherKind; }

CMemoryHashFile::~CMemoryHashFile() { ForgetImage(); }

int32_t CMemoryHashFile::SetFileAddr(uint8_t* base, size_t size) {
  ForgetImage();
  const int32_t rc = BindImage(base, size);
  if (rc != kOk) ForgetImage();
  return rc;
}

int32_t CMemoryHashFile::BindImage(uint8_t* base, size_t size) {
  if (int32_t rc = CheckMemoryFileHeader(MemoryImage{base, size}, kMemoryHashFileType); rc != kOk) return rc;
  base_ = header_ = base;
  size_ = size;
  if (LAYOUT_LOAD(header_, MemoryFileHeader, file_size) == 0) {
    LAYOUT_STORE(header_, MemoryFileHeader, file_size, static_cast<int64_t>(size));
  }
  most_blocks_ = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) / kHashUnit + 1;
  recycled_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(most_blocks_)]());
  if (recycled_ == nullptr || page_map_.Init(8) != kOk ||
      block_map_.Init(static_cast<uint32_t>(std::clamp<int64_t>(most_blocks_, 8, 1 << 20))) != kOk) {
    return kOutOfMemory;
  }
  if (LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page) == 0) {
    InitMemoryFileImage(image(), services_.stamps->NewStamp(), kMemoryHashFileType);
    const int64_t first = LAYOUT_LOAD(header_, MemoryFileHeader, first_map_page);
    if (page_map_.Insert(1, base_ + first) != kOk) return kOutOfMemory;
  } else if (int32_t rc = LoadExistingImage(); rc != kOk) {
    return rc;
  }
  file_number_ = LAYOUT_LOAD(header_, MemoryFileHeader, file_number);
  data_start_ = LAYOUT_LOAD(header_, MemoryFileHeader, data_start);
  if (int32_t rc = BindDirectory(); rc != kOk) return rc;
  ReportFreeSpace();
  return kOk;
}

int32_t CMemoryHashFile::LoadExistingImage() {
  // Checked whole before anything is registered: a damaged image binds
  // nothing. Every block lies on a whole unit, its number within the
  // file's count, and a block is on the recycle chain at most once.
  auto no_page = [](int32_t, int64_t) {};
  bool sound = true;
  auto in_range = [&](const MappedBlock& block) {
    sound = sound && block.block_number < most_blocks_ && block.block_offset % kHashUnit == 0;
  };
  if (int32_t rc = WalkMapPages(image(), no_page, in_range); rc != kOk || !sound) return kMemoryFileDamaged;
  auto once = [&](const MappedBlock& block) {
    uint8_t& mark = recycled_[static_cast<size_t>(block.block_number)];
    sound = sound && mark == 0;
    mark = 1;
  };
  const int64_t recycle = LAYOUT_LOAD(header_, MemoryFileHeader, recycle_chain_head);
  if (int32_t rc = WalkMapChain(image(), recycle, once); rc != kOk || !sound) return kMemoryFileDamaged;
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
    next = std::max(next, block.block_number + 1);
  };
  if (int32_t rc = WalkMapPages(image(), on_page, on_block); rc != kOk) return rc;
  LAYOUT_STORE(header_, MemoryFileHeader, next_block_number, next);
  return failure;
}

int32_t CMemoryHashFile::BindDirectory() {
  const int32_t capacity = LAYOUT_LOAD(header_, MemoryFileHeader, directory_capacity);
  if (index_map_.Init(static_cast<uint32_t>(std::min(capacity, 1 << 16))) != kOk) return kOutOfMemory;
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t* entry = base_ + HashIndexEntryOffset(i);
    const int32_t id = LAYOUT_LOAD(entry, HashIndexEntry, index_id);
    if (id == 0) continue;
    // Two entries of one index, or an id the map cannot hold: not an image
    // this file wrote.
    if (id == -1 || EntryOf(static_cast<uint32_t>(id)) != nullptr) return kMemoryFileDamaged;
    if (index_map_.Insert(id, entry) != kOk) return kOutOfMemory;
    if (services_.descriptors == nullptr) continue;
    if (IndexInfo* index = services_.descriptors->FindIndex(id); index != nullptr) BindIndexInfo(index);
  }
  return kOk;
}

void CMemoryHashFile::ForgetImage() {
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

int32_t CMemoryHashFile::Close() {
  ForgetImage();
  CloseMapping();
  return kOk;
}

void CMemoryHashFile::ReportFreeSpace() {
  if (services_.space == nullptr || header_ == nullptr) return;
  int64_t free = 0;
  {
    CSessionCriticalPtr lock(file_lock_, nullptr);
    free = LAYOUT_LOAD(header_, MemoryFileHeader, file_size) - LAYOUT_LOAD(header_, MemoryFileHeader, allocation_mark);
  }
  services_.space->OnFileSpaceChange(free, kMemoryHashFileType);
}

void CMemoryHashFile::MarkHeaderChanged(int64_t stamp) {
  RaiseSharedStamp(header_ + offsetof(MemoryFileHeader, newest_change), stamp);
  SharedByte(header_, offsetof(MemoryFileHeader, changed)).store(1, std::memory_order_release);
}

void CMemoryHashFile::SetFileModified(const StorageCallContext& context) {
  if (header_ != nullptr) MarkHeaderChanged(context.stamp);
}

bool CMemoryHashFile::OffsetInFile(int64_t offset) const {
  return header_ != nullptr && offset >= data_start_ && offset < LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
}

int64_t CMemoryHashFile::BlockOffset(uint32_t block) const {
  if (block == 0 || base_ == nullptr) return 0;
  const auto* address = static_cast<const uint8_t*>(block_map_.Find(block));
  return address != nullptr && OffsetInFile(address - base_) ? address - base_ : 0;
}

uint8_t* CMemoryHashFile::ConvertBlockNotoAddr(const IndexFileContext&, CacheBlockGuard*, uint32_t block, uint8_t) {
  const int64_t offset = BlockOffset(block);
  return offset != 0 ? base_ + offset : nullptr;
}

uint8_t* CMemoryHashFile::ConvertOffsettoAddr(const IndexFileContext&, CacheBlockGuard*, int64_t offset) {
  if (offset == 0 || !OffsetInFile(offset)) {
    Trace("CMemoryHashFile::ConvertOffsettoAddr", kLogCMemoryBTreeFileConvertOffsettoAddrMessage,
          static_cast<long long>(offset));
    return nullptr;
  }
  return base_ + offset;
}

int32_t CMemoryHashFile::GetBlockAddress(uint32_t block_number, uint8_t** address) {
  const int64_t offset = BlockOffset(block_number);
  *address = offset != 0 ? base_ + offset : nullptr;
  return *address != nullptr ? kOk : kNullArgument;
}

uint32_t CMemoryHashFile::GetBlockOwner(uint32_t block) {
  const int64_t offset = BlockOffset(block);
  return offset != 0 ? static_cast<uint32_t>(LAYOUT_LOAD(base_ + offset, HashBlockCommon, index_id)) : 0;
}

int32_t CMemoryHashFile::HasObject(int32_t index_id) {
  return index_id != 0 && EntryOf(static_cast<uint32_t>(index_id)) != nullptr ? kOk : kNullArgument;
}

// ---- Block heads ----

namespace {

// A block of `kind` at a whole unit, its common head naming the index.
bool OwnedBlockAt(const uint8_t* base, int64_t offset, int64_t data_start, int64_t file_size, uint32_t index_id,
                  uint8_t kind, int32_t header_size) {
  if (offset < data_start || offset % kHashBlockUnit != 0 || offset > file_size - kHashBlockUnit) return false;
  const uint8_t* block = base + offset;
  const int64_t size = LAYOUT_LOAD(block, HashBlockCommon, block_size);
  return std::memcmp(block, kRowBlockTag, sizeof kRowBlockTag) == 0 &&
         LAYOUT_LOAD(block, HashBlockCommon, kind) == kind &&
         static_cast<uint32_t>(LAYOUT_LOAD(block, HashBlockCommon, index_id)) == index_id &&
         LAYOUT_LOAD(block, HashBlockCommon, header_size) == header_size && size >= kHashBlockUnit &&
         size % kHashBlockUnit == 0 && size <= file_size - offset;
}

bool NodeSizeSound(int32_t node_size) {
  return node_size >= kHashIntNodeSize && node_size <= kHashBlockUnit - kHashNodeBlockHeadSize;
}

}  // namespace

uint8_t* CMemoryHashFile::TableAt(int64_t offset, uint32_t index_id, int32_t node_size) const {
  if (header_ == nullptr) return nullptr;
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  if (!OwnedBlockAt(base_, offset, data_start_, file_size, index_id, kHashTableKind, kHashTableHeadSize)) {
    return nullptr;
  }
  uint8_t* table = base_ + offset;
  const int32_t stored = LAYOUT_LOAD(table, HashTableHead, node_size);
  const bool sound = LAYOUT_LOAD(table, HashTableHead, bucket_count) ==
                         HashBucketCount(LAYOUT_LOAD(table, HashBlockCommon, block_size)) &&
                     LAYOUT_LOAD(table, HashTableHead, bucket_size) == kHashBucketSize && NodeSizeSound(stored) &&
                     (node_size == 0 || stored == node_size);
  return sound ? table : nullptr;
}

uint8_t* CMemoryHashFile::NodeBlockAt(int64_t offset, uint32_t index_id, int32_t node_size) const {
  if (header_ == nullptr || !NodeSizeSound(node_size)) return nullptr;
  const int64_t file_size = LAYOUT_LOAD(header_, MemoryFileHeader, file_size);
  if (!OwnedBlockAt(base_, offset, data_start_, file_size, index_id, kHashNodeBlockKind, kHashNodeBlockHeadSize)) {
    return nullptr;
  }
  uint8_t* block = base_ + offset;
  const int32_t capacity = LAYOUT_LOAD(block, HashNodeBlockHead, capacity);
  const int32_t used = LAYOUT_LOAD(block, HashNodeBlockHead, used);
  const bool sound = LAYOUT_LOAD(block, HashBlockCommon, block_size) == kHashBlockUnit &&
                     capacity == (kHashBlockUnit - kHashNodeBlockHeadSize) / node_size && used >= 0 &&
                     used <= capacity;
  return sound ? block : nullptr;
}

void CMemoryHashFile::WriteTableHead(uint8_t* table, int32_t node_size) {
  LAYOUT_STORE(table, HashBlockCommon, header_size, kHashTableHeadSize);
  LAYOUT_STORE(table, HashBlockCommon, kind, kHashTableKind);
  LAYOUT_STORE(table, HashTableHead, carried, int64_t{0});
  LAYOUT_STORE(table, HashTableHead, bucket_count, HashBucketCount(LAYOUT_LOAD(table, HashBlockCommon, block_size)));
  LAYOUT_STORE(table, HashTableHead, bucket_size, kHashBucketSize);
  LAYOUT_STORE(table, HashTableHead, node_size, node_size);
  LAYOUT_STORE(table, HashTableHead, partial_head, int64_t{0});
  LAYOUT_STORE(table, HashTableHead, full_head, int64_t{0});
  LAYOUT_STORE(table, HashTableHead, new_table, int64_t{0});
  LAYOUT_STORE(table, HashTableHead, growth_position, 0);
}

}  // namespace trelun
