// The save of a memory file as of a save stamp S while the server keeps
// changing it: the head and a frozen map come from the server's head copy
// (or, with no server, from the live image), blocks changed after S are
// written as they were at S, then the head, then the map pages, then one
// fdatasync. A block's Dirty flag is taken with an exchange before it is
// copied, so a change made during the copy marks it again; a failed write
// marks it again too, and the pass fails with the file's save stamp
// unchanged. A row block is copied only while no row change is inside it
// (whole_block_copy.h); the server's writers count themselves in the
// block's change guard only in a file the server has open, so a save that
// finds no server there does not wait on counts its dead writers left.
// A memory index file's header carries the blocks_ahead mark
// on disk from before its save writes anything until its map pages are
// written: a pass cut short in between leaves nodes the head and map on
// disk do not describe, and the start then makes the file's keys again.
// The mark is made durable before the first node is written, so that a
// power loss cannot leave nodes on disk without it.
#include <algorithm>
#include <cstring>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/block_change_guard.h"
#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "formats/row_block.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_image.h"
#include "formats/system_file_snapshot.h"
#include "platform/clock.h"
#include "platform/system_error.h"
#include "storage_service/flashback_manage.h"
#include "storage_service/memory/row_copy_check.h"
#include "storage_service/memory/memory_storage.h"
#include "storage_service/memory/save_hold.h"
#include "storage_service/storage_file_io.h"
#include "storage_service/whole_block_copy.h"

namespace trelun::storage_service {

namespace {

constexpr const char* kLogName = "SaveChange2File";
constexpr int32_t kLargestCopiedBlock = 1048576;
// The part of the system file's header that the cache's stamp writers own:
// a save never writes it.
constexpr int64_t kStampTablesBegin = offsetof(SystemFileHeader, pending_table_count);
constexpr int64_t kStampTablesEnd = offsetof(SystemFileHeader, standby_valid_timestamp);

uint8_t* AsBytes(std::byte* p) { return reinterpret_cast<uint8_t*>(p); }

bool ChangedFlagSet(uint8_t* flag) { return std::atomic_ref<uint8_t>(*flag).load(std::memory_order_acquire) != 0; }
void SetFlag(uint8_t* flag, uint8_t value) { std::atomic_ref<uint8_t>(*flag).store(value, std::memory_order_release); }

}  // namespace

// One save pass over one file.
class MemoryFileSave {
 public:
  MemoryFileSave(CTrelunMemoryStorage* storage, StorageFileEntry* entry, int64_t stamp, std::span<std::byte> blocks,
                 std::span<std::byte> head, bool force)
      : storage_(storage),
        entry_(entry),
        image_(AsBytes(entry->image)),
        size_(entry->file_size),
        stamp_(stamp),
        block_buffer_(AsBytes(blocks.data()), blocks.size()),
        head_(AsBytes(head.data()), head.size()),
        force_(force) {}

  int32_t Run(bool* newer_changes);

 private:
  bool NothingToSave() const;
  int32_t CheckGeometry();
  int32_t TakeHead();
  int32_t AskServerForHead(bool* answered);
  void CopyLiveHead();
  int32_t SaveDataFileBlocks();
  int32_t SaveChain(int64_t head, bool flashback_allowed, bool* flashed_back);
  int32_t SaveIndexFileBlocks();
  int32_t SaveBlock(int64_t offset, bool flashback_allowed, bool* flashed_back);
  int32_t WriteBlockBytes(uint8_t* live, const uint8_t* bytes, int64_t offset, int32_t size);
  int32_t WriteLiveBlock(uint8_t* live, int64_t offset, int32_t size);
  bool CopyWholeRows(uint8_t* live, std::span<uint8_t> block);
  int32_t RefuseTornCopy(uint8_t* live, uint32_t number);
  int32_t WriteBlocksAhead(uint8_t ahead);
  int32_t WriteHead();
  int32_t WriteMapPages();
  int32_t SaveSystemFile(bool* newer_changes);
  int32_t Write(int64_t offset, const void* data, size_t size, int32_t code);
  RollbackZoneView Zone() const {
    const MemoryStorageServices* services = storage_->services_;
    return services != nullptr && services->zone != nullptr ? services->zone->view() : RollbackZoneView{};
  }
  bool is_system() const { return entry_->file_type == formats::DataFileType::kSystemFile; }
  bool is_data_file() const { return std::memcmp(head_.data(), kMemoryDataFileTag, 4) == 0; }
  // A data file's row block of `size` bytes carries a change guard.
  bool CarriesGuard(const uint8_t* block, size_t size) const {
    return size >= static_cast<size_t>(kRowBlockHeaderSize) && formats::CarriesChangeGuard(block, is_data_file());
  }
  int64_t HeadDataStart() const { return LAYOUT_LOAD(head_.data(), MemoryFileHeader, data_start); }

  CTrelunMemoryStorage* storage_;
  StorageFileEntry* entry_;
  uint8_t* image_;
  int64_t size_;
  int64_t stamp_;
  std::span<uint8_t> block_buffer_;
  std::span<uint8_t> head_;
  bool force_;
  int64_t shadow_ = 0;  // D: map pages are read this far behind their offset
  bool newer_ = false;
  bool wrote_blocks_ = false;
  bool keeps_mark_ = false;    // an index file: blocks_ahead is kept
  bool mark_durable_ = false;  // the mark was synced before the first node
  uint8_t image_mark_ = 0;     // the image's own blocks_ahead
  bool writers_counted_ = false;  // the server has the file open: its writers may be inside blocks
};

int32_t MemoryFileSave::Write(int64_t offset, const void* data, size_t size, int32_t code) {
  const int rc = storage_->WriteAt(entry_->read_write_file, static_cast<uint64_t>(offset), data, size);
  if (rc == 0) return 0;
  Trace(kLogName, 1, code,
        LocalText("从内存写入物理文件失败，错误：%s(%d)，路径：%s，写入位置：%lld，写入大小：%d",
                  "Failed to write from memory to physical file, error: %s(%d), path: %s, write location: %lld, write size: %d"),
        platform::SystemErrorText(rc).c_str(), rc, entry_->path.c_str(), static_cast<long long>(offset),
        static_cast<int>(size));
  return 1;
}

bool MemoryFileSave::NothingToSave() const {
  return !force_ && entry_->last_save_stamp >= LAYOUT_LOAD(image_, MemoryFileHeader, newest_change) &&
         !ChangedFlagSet(image_ + offsetof(MemoryFileHeader, changed));
}

int32_t MemoryFileSave::CheckGeometry() {
  const int32_t entry_size = LAYOUT_LOAD(image_, MemoryFileHeader, map_entry_size);
  if (entry_size != kMapEntrySize) {
    Trace(kLogName, kLogMNBlockMapStructSizeValueIncorrect, entry_->path.c_str(), entry_size, kMapEntrySize);
    return 1;
  }
  const int32_t data_start = LAYOUT_LOAD(image_, MemoryFileHeader, data_start);
  if (LAYOUT_LOAD(image_, MemoryFileHeader, first_map_page) == 0) {
    Trace(kLogName, kLogMNBlockMapStartOffsetValueIncorrect, entry_->path.c_str(), 0, data_start);
    return 1;
  }
  if (LAYOUT_LOAD(image_, MemoryFileHeader, map_page_size) != kMapPageSize || data_start < kDirectoryOffset ||
      data_start > size_ || static_cast<size_t>(data_start) > head_.size() ||
      block_buffer_.size() < static_cast<size_t>(kLargestCopiedBlock)) {
    return 1;
  }
  return 0;
}

void MemoryFileSave::CopyLiveHead() {
  const int64_t data_start = LAYOUT_LOAD(image_, MemoryFileHeader, data_start);
  SetFlag(image_ + offsetof(MemoryFileHeader, changed), 0);
  std::memcpy(head_.data(), image_, static_cast<size_t>(data_start));
  // As the server's head copy does: the copy carries the objects' changed
  // flags, the live entries start afresh (else a changed object would be
  // written again on every pass).
  const int32_t capacity = LAYOUT_LOAD(image_, MemoryFileHeader, directory_capacity);
  for (int32_t index = 0; index < capacity && DirectoryEntryOffset(index + 1) <= data_start; ++index) {
    SetFlag(image_ + DirectoryEntryOffset(index) + offsetof(ObjectDirectoryEntry, changed), 0);
  }
  // The live halves become the shadow halves the save walks.
  int64_t page = LAYOUT_LOAD(head_.data(), MemoryFileHeader, first_map_page);
  for (int64_t pages = 0; page >= data_start && page <= size_ - kMapPageReserve && pages <= size_ / kMapPageReserve;
       ++pages) {
    std::memmove(image_ + page + kMapPageSize, image_ + page, kMapPageSize);
    page = LAYOUT_LOAD(image_ + page, BlockMapPageHead, next_page);
  }
}

int32_t MemoryFileSave::AskServerForHead(bool* answered) {
  *answered = false;
  const MemoryStorageServices* services = storage_->services_;
  if (services == nullptr || services->status == nullptr) return 0;
  const formats::StatusBlockView block = services->status->status_block();
  if (!block.valid() || block.Presence() == formats::ServerPresence::kNone) return 0;
  // A server whose process is gone cannot change the image any more.
  if (!services->server_alive || !services->server_alive()) return 0;
  // A live server that stopped answering marks itself present again once
  // it serves requests; until then its files wait.
  if (block.Presence() != formats::ServerPresence::kAttached) return kSavePostponed;
  const formats::HeadCopyAnswer answer = services->status->RequestHeadCopy(entry_->file_number, stamp_);
  if (answer.outcome == formats::HeadCopyOutcome::kNoServer) return 0;
  if (answer.outcome == formats::HeadCopyOutcome::kAnswered && answer.result == 0) {
    const std::span<std::byte> area = block.CopyArea();
    const int64_t length = is_system() ? kSystemHeaderSize
                                       : (area.size() >= sizeof(MemoryFileHeader)
                                              ? LAYOUT_LOAD(AsBytes(area.data()), MemoryFileHeader, data_start)
                                              : 0);
    if (length <= 0 || static_cast<size_t>(length) > area.size() || static_cast<size_t>(length) > head_.size()) {
      return kSavePostponed;
    }
    std::memcpy(head_.data(), area.data(), static_cast<size_t>(length));
    *answered = true;
    return 0;
  }
  // The server does not have the file open: nobody changes it but through
  // the live image, which the save then copies itself.
  if (answer.outcome == formats::HeadCopyOutcome::kAnswered && answer.result == -2) return 0;
  Trace("FlashbackMapData",
        answer.outcome == formats::HeadCopyOutcome::kUnanswered ? kLogBackupMappingTableUnanswered
            : kLogBackupMappingTableFailedServerStill, answer.result, entry_->file_number);
  return kSavePostponed;
}

int32_t MemoryFileSave::TakeHead() {
  if (force_) {
    CopyLiveHead();
    return 0;
  }
  bool answered = false;
  if (int32_t rc = AskServerForHead(&answered); rc != 0) return rc;
  writers_counted_ = answered;
  if (!answered) CopyLiveHead();
  return 0;
}

int32_t MemoryFileSave::WriteBlockBytes(uint8_t* live, const uint8_t* bytes, int64_t offset, int32_t size) {
  if (keeps_mark_ && !mark_durable_) {
    if (FlushFileHandle(entry_->read_write_file) != 0) {
      MarkBlockDirty(live);
      return 1;
    }
    mark_durable_ = true;
  }
  if (std::memcmp(bytes, kRowBlockTag, 4) != 0 || Write(offset, bytes, static_cast<size_t>(size), 40002032) != 0) {
    MarkBlockDirty(live);
    return 1;
  }
  wrote_blocks_ = true;
  return 0;
}

// A block written as the image holds it: on disk nobody is inside it.
int32_t MemoryFileSave::WriteLiveBlock(uint8_t* live, int64_t offset, int32_t size) {
  if (WriteBlockBytes(live, live, offset, size) != 0) return 1;
  if (!CarriesGuard(live, static_cast<size_t>(size))) return 0;
  const uint32_t nobody = 0;
  if (Write(offset + static_cast<int64_t>(offsetof(BlockHeader, ChangeGuard)), &nobody, sizeof nobody, 40002032) !=
      0) {
    MarkBlockDirty(live);
    return 1;
  }
  return 0;
}

int32_t MemoryFileSave::SaveBlock(int64_t offset, bool flashback_allowed, bool* flashed_back) {
  if (offset < HeadDataStart() || offset > size_ - kCommonBlockHeaderSize) {
    Trace(kLogName, kLogFoundBlockOffsetExceededFileSize, entry_->path.c_str(), 0, static_cast<long long>(offset));
    return 1;
  }
  uint8_t* live = image_ + offset;
  uint32_t number = LAYOUT_LOAD(live, BlockHeader, BlockNumber);
  if (number == 0 || live[0] == 0) {
    // A block being set up right now: look once more, then leave it.
    platform::SleepMs(1);
    number = LAYOUT_LOAD(live, BlockHeader, BlockNumber);
    if (number == 0 || live[0] == 0) return 0;
  }
  const int32_t size = LAYOUT_LOAD(live, BlockHeader, BlockSize);
  if (size < kCommonBlockHeaderSize || size > size_ - offset) {
    Trace(kLogName, kLogFoundBlockOffsetExceededFileSizeInMemorySave,
          static_cast<long long>(size_), static_cast<long long>(size_), entry_->path.c_str(), number,
          static_cast<long long>(offset), size);
    return 1;
  }
  if (std::memcmp(live, kRowBlockTag, 4) != 0) {
    Trace(kLogName, kLogFoundHeaderInformationBlockDamaged,
          static_cast<int32_t>(live[0]), static_cast<int32_t>('Q'), entry_->path.c_str(), number, number,
          static_cast<long long>(offset), static_cast<long long>(offset));
    return 1;
  }
  const bool was_dirty = TakeBlockDirty(live);
  if (!was_dirty && !force_) return 0;
  const bool copy = size <= kLargestCopiedBlock && !force_ && !is_system() &&
                    std::memcmp(head_.data(), kMemoryHashFileTag, 4) != 0;
  if (!copy) return WriteLiveBlock(live, offset, size);
  const std::span<uint8_t> block = block_buffer_.first(static_cast<size_t>(size));
  if (!CopyWholeRows(live, block)) return RefuseTornCopy(live, number);
  LAYOUT_STORE(block.data(), BlockHeader, Dirty, uint8_t{0});
  if (LAYOUT_LOAD(block.data(), BlockHeader, ChangeStamp) > stamp_) {
    if (!flashback_allowed) {
      newer_ = true;
    } else {
      // Written as it was at the stamp; the newer state waits for the next
      // save.
      MarkBlockDirty(live);
      *flashed_back = true;
      const int32_t rewound = FlashbackBlockRetry(
          Zone(), block, [this, live](std::span<uint8_t> again) { return CopyWholeRows(live, again); }, number,
          stamp_);
      if (LAYOUT_LOAD(block.data(), BlockHeader, BlockNumber) != number ||
          LAYOUT_LOAD(block.data(), BlockHeader, BlockSize) != size) {
        Trace(kLogName, kLogFlashBackLogicException,
              entry_->file_number, number, LAYOUT_LOAD(block.data(), BlockHeader, BlockNumber), size,
              LAYOUT_LOAD(block.data(), BlockHeader, BlockSize));
        return 1;
      }
      // A block that kept changing while it was rewound is not written: a
      // copy of no single moment would stand on disk for the stamp. It
      // stays dirty, and the save fails this time.
      if (rewound == kRowImageDoesNotFit) {
        Trace(kLogName, kLogRowBlockPackedAfterSaveStamp, entry_->file_number, number);
        return 1;
      }
      if (rewound != 0) {
        Trace(kLogName, kLogBlockKeptChangingFlashedBackNot, entry_->file_number, number);
        return 1;
      }
      // The copy taken again meets the same torn rows as the first.
      if (is_data_file() && !RowBlockCopyIsWhole(block)) return RefuseTornCopy(live, number);
    }
  }
  return WriteBlockBytes(live, block.data(), offset, size);
}

// The copy of `live` into `block`, taken again (a change in the middle
// ends soon) while a row change is inside the block or a data file's row
// block holds a torn row. False when no whole copy was had. The guard is
// asked only while the server's writers can be inside; the row check is
// made either way (a writer may have died inside a change).
bool MemoryFileSave::CopyWholeRows(uint8_t* live, std::span<uint8_t> block) {
  const bool rows = is_data_file();
  const bool guarded = writers_counted_ && CarriesGuard(live, block.size());
  const auto whole = [rows, block](std::span<std::byte>) { return !rows || RowBlockCopyIsWhole(block); };
  if (!CopyWhileNoWriterInside(reinterpret_cast<std::byte*>(live), std::as_writable_bytes(block), guarded, whole)) {
    return false;
  }
  // On disk nobody is inside a block.
  if (CarriesGuard(block.data(), block.size())) LAYOUT_STORE(block.data(), BlockHeader, ChangeGuard, uint32_t{0});
  return true;
}

// A block whose copy holds a torn row is not written: it stays marked for
// the next pass, and this save of the file fails.
int32_t MemoryFileSave::RefuseTornCopy(uint8_t* live, uint32_t number) {
  MarkBlockDirty(live);
  Trace(kLogName, kLogRowCopyBlockLacksPartPieces, entry_->file_number, number);
  return 1;
}

int32_t MemoryFileSave::SaveChain(int64_t head, bool flashback_allowed, bool* flashed_back) {
  const int64_t data_start = HeadDataStart();
  int64_t entry = head;
  for (int64_t steps = 0; entry >= data_start; ++steps) {
    if (steps > size_ / kMapEntrySize || entry > size_ - shadow_ - kMapEntrySize) return 1;
    const uint8_t* mapped = image_ + entry + shadow_;
    const int64_t next = LAYOUT_LOAD(mapped, BlockMapEntry, next);
    if (int32_t rc = SaveBlock(LAYOUT_LOAD(mapped, BlockMapEntry, block_offset), flashback_allowed, flashed_back);
        rc != 0) {
      return rc;
    }
    if (next == entry) {
      Trace(kLogName, kLogBlockChainListReferencesItself, LAYOUT_LOAD(mapped, BlockMapEntry, block_number));
      return 0;
    }
    entry = next;
  }
  return 0;
}

int32_t MemoryFileSave::SaveDataFileBlocks() {
  const int32_t capacity = LAYOUT_LOAD(head_.data(), MemoryFileHeader, directory_capacity);
  const int64_t data_start = HeadDataStart();
  for (int32_t index = 0; index < capacity && DirectoryEntryOffset(index + 1) <= data_start; ++index) {
    uint8_t* copied = head_.data() + DirectoryEntryOffset(index);
    if (LAYOUT_LOAD(copied, ObjectDirectoryEntry, object_id) == 0) continue;
    const int64_t newest = LAYOUT_LOAD(copied, ObjectDirectoryEntry, newest_change);
    if (!force_ && newest == LAYOUT_LOAD(copied, ObjectDirectoryEntry, save_stamp) &&
        LAYOUT_LOAD(copied, ObjectDirectoryEntry, changed) == 0) {
      continue;
    }
    LAYOUT_STORE(copied, ObjectDirectoryEntry, changed, uint8_t{0});
    bool flashed_back = false;
    if (SaveChain(LAYOUT_LOAD(copied, ObjectDirectoryEntry, full_chain), is_data_file(), &flashed_back) != 0 ||
        SaveChain(LAYOUT_LOAD(copied, ObjectDirectoryEntry, empty_chain), is_data_file(), &flashed_back) != 0) {
      return 1;
    }
    uint8_t* live = image_ + DirectoryEntryOffset(index);
    uint8_t* live_changed = live + offsetof(ObjectDirectoryEntry, changed);
    if (stamp_ < newest) {
      SetFlag(live_changed, 1);
      LAYOUT_STORE(live, ObjectDirectoryEntry, save_stamp, stamp_);
      newer_ = true;
    } else {
      if (flashed_back) SetFlag(live_changed, 1);
      LAYOUT_STORE(live, ObjectDirectoryEntry, save_stamp, newest);
      if (ChangedFlagSet(live_changed)) newer_ = true;
    }
  }
  // Freed blocks belong to no table, but the map and the recycle chain name
  // them and the next open reads their headers: a block taken and freed
  // between two saves would otherwise stand on disk as zeros. What they
  // hold beyond the header no longer matters, so they are written as they
  // are.
  bool unused = false;
  return SaveChain(LAYOUT_LOAD(head_.data(), MemoryFileHeader, recycle_chain_head), false, &unused);
}

int32_t MemoryFileSave::SaveIndexFileBlocks() {
  const int64_t data_start = HeadDataStart();
  int64_t page = LAYOUT_LOAD(head_.data(), MemoryFileHeader, first_map_page);
  for (int64_t pages = 0; page >= data_start; ++pages) {
    if (pages > size_ / kMapPageReserve || page > size_ - shadow_ - kMapPageSize) return 1;
    const uint8_t* map = image_ + page + shadow_;
    const int32_t used = std::clamp(LAYOUT_LOAD(map, BlockMapPageHead, used_entries), 0, kEntriesPerMapPage);
    for (int32_t index = 0; index < used; ++index) {
      const uint8_t* mapped = map + kMapPageHeadSize + static_cast<int64_t>(index) * kMapEntrySize;
      if (LAYOUT_LOAD(mapped, BlockMapEntry, block_number) == 0) continue;
      bool unused = false;
      if (SaveBlock(LAYOUT_LOAD(mapped, BlockMapEntry, block_offset), false, &unused) != 0) return 1;
    }
    page = LAYOUT_LOAD(map, BlockMapPageHead, next_page);
  }
  return 0;
}

// The mark byte alone, on disk.
int32_t MemoryFileSave::WriteBlocksAhead(uint8_t ahead) {
  return Write(offsetof(MemoryFileHeader, blocks_ahead), &ahead, sizeof ahead, 40002009);
}

// An index file's head goes to disk with the mark still set: its map pages
// follow it.
int32_t MemoryFileSave::WriteHead() {
  if (keeps_mark_) LAYOUT_STORE(head_.data(), MemoryFileHeader, blocks_ahead, uint8_t{1});
  return Write(0, head_.data(), static_cast<size_t>(HeadDataStart()), 40002009);
}

int32_t MemoryFileSave::WriteMapPages() {
  const int64_t data_start = HeadDataStart();
  int64_t page = LAYOUT_LOAD(head_.data(), MemoryFileHeader, first_map_page);
  for (int64_t pages = 0; page >= data_start; ++pages) {
    if (pages > size_ / kMapPageReserve || page > size_ - shadow_ - kMapPageSize) return 1;
    if (Write(page, image_ + page + shadow_, kMapPageSize, 40002011) != 0) return 1;
    page = LAYOUT_LOAD(image_ + page + shadow_, BlockMapPageHead, next_page);
  }
  return 0;
}

int32_t MemoryFileSave::Run(bool* newer_changes) {
  if (NothingToSave()) return 0;
  if (is_system()) return SaveSystemFile(newer_changes);
  if (CheckGeometry() != 0) return 1;
  if (int32_t rc = TakeHead(); rc != 0) return rc;
  const bool same_file = LAYOUT_LOAD(head_.data(), MemoryFileHeader, file_number) == entry_->file_number &&
                         HeadDataStart() == LAYOUT_LOAD(image_, MemoryFileHeader, data_start);
  if (!same_file) CopyLiveHead();
  shadow_ = kMapPageSize;
  const bool data_file = is_data_file() || std::memcmp(head_.data(), kSystemFileMagic, 4) == 0;
  const bool index_file = std::memcmp(head_.data(), kMemoryBTreeFileTag, 4) == 0 ||
                          std::memcmp(head_.data(), kMemoryHashFileTag, 4) == 0;
  if (!data_file && !index_file) {
    Trace(kLogName, kLogSavedFileHeaderDataIncorrect, LAYOUT_LOAD(head_.data(), MemoryFileHeader, file_number));
    return 1;
  }
  // From here until its map pages are written the index file on disk may
  // not be whole. Once they are, the disk carries the image's own mark: an
  // image loaded with the mark keeps it until the start has made its keys.
  keeps_mark_ = index_file;
  image_mark_ = LAYOUT_LOAD(head_.data(), MemoryFileHeader, blocks_ahead);
  if (keeps_mark_ && WriteBlocksAhead(1) != 0) {
    SetFlag(image_ + offsetof(MemoryFileHeader, changed), 1);
    return 1;
  }
  const int32_t rc = data_file ? SaveDataFileBlocks() : SaveIndexFileBlocks();
  if (rc == 0 && wrote_blocks_) HoldSaveForTest(kHoldMemorySave, entry_->path);
  if (rc != 0 || WriteHead() != 0 || WriteMapPages() != 0 || (keeps_mark_ && WriteBlocksAhead(image_mark_) != 0) ||
      FlushFileHandle(entry_->read_write_file) != 0) {
    // The next pass must not take the file for unchanged.
    SetFlag(image_ + offsetof(MemoryFileHeader, changed), 1);
    return 1;
  }
  if (newer_) SetFlag(image_ + offsetof(MemoryFileHeader, changed), 1);
  *newer_changes = newer_;
  entry_->last_save_stamp = stamp_;
  return 0;
}

int32_t MemoryFileSave::SaveSystemFile(bool* newer_changes) {
  if (head_.size() < static_cast<size_t>(kSystemHeaderSize) || block_buffer_.size() < static_cast<size_t>(kSystemBlockSize)) {
    return 1;
  }
  const SystemFileImage image(image_, static_cast<uint64_t>(size_));
  if (!image.valid()) return 1;
  bool answered = false;
  if (int32_t rc = AskServerForHead(&answered); rc != 0) return rc;
  if (!answered && TakeHeaderSnapshot(image, head_) != 0) return 1;
  auto fail = [&] {
    PublishHeaderFlag(image_, HeaderFlag::kChanged, 1);
    return 1;
  };
  // Every block the (frozen) map names; a block's Dirty is taken before it
  // is copied.
  const uint8_t* map = image_ + kSystemMapBlockOffset + kSystemMapBlockSize;
  const int32_t entries = std::clamp(LAYOUT_LOAD(map, SystemMapBlockHead, entry_count), 0, kSystemMaxMapEntries);
  bool wrote_blocks = false;
  for (int32_t k = 0; k < entries; ++k) {
    const uint8_t* mapped = map + kSystemMapHeadSize + static_cast<int64_t>(k) * kSystemMapEntrySize;
    const int64_t offset = LAYOUT_LOAD(mapped, SystemMapEntry, block_offset);
    uint8_t* block = BlockAtOffset(image, offset);
    if (LAYOUT_LOAD(mapped, SystemMapEntry, block_number) == 0 || block == nullptr) continue;
    if (!TakeBlockForSave(block, block_buffer_)) continue;
    if (Write(offset, block_buffer_.data(), kSystemBlockSize, 40002032) != 0) {
      MarkBlockDirty(block);
      return fail();
    }
    wrote_blocks = true;
  }
  if (wrote_blocks) HoldSaveForTest(kHoldSystemSave);
  if (Write(0, head_.data(), static_cast<size_t>(kStampTablesBegin), 40002020) != 0 ||
      Write(kStampTablesEnd, head_.data() + kStampTablesEnd, static_cast<size_t>(kSystemHeaderSize - kStampTablesEnd),
            40002022) != 0 ||
      Write(kSystemMapBlockOffset, image_ + kSystemMapBlockOffset + kSystemMapBlockSize, kSystemMapBlockSize,
            40002011) != 0 ||
      FlushFileHandle(entry_->read_write_file) != 0) {
    return fail();
  }
  *newer_changes = LAYOUT_LOAD(image_, SystemFileHeader, last_change) > stamp_;
  entry_->last_save_stamp = stamp_;
  return 0;
}

int32_t CTrelunMemoryStorage::SaveChange2File(HeldLockTable*, StorageFileEntry* entry, int64_t save_stamp,
                                              std::span<std::byte> block_buffer, std::span<std::byte> head_buffer,
                                              bool force, bool* newer_changes) {
  bool ignored = false;
  if (newer_changes == nullptr) newer_changes = &ignored;
  *newer_changes = false;
  if (entry == nullptr || entry->image == nullptr) {
    Trace(kLogName, kLogMemoryPointerEmptySavingModifiedFile, entry != nullptr ? entry->path.c_str() : "");
    return 1;
  }
  if (const char* tag = MemoryFileTag(entry->file_type);
      tag != nullptr && std::memcmp(entry->image, tag, 4) != 0) {
    int32_t found = 0;
    int32_t expected = 0;
    std::memcpy(&found, entry->image, 4);
    std::memcpy(&expected, tag, 4);
    Trace(kLogName, 1, 40002001 + static_cast<int32_t>(entry->file_type),
          LocalText("保存修改文件时，内存头标识不正确，拒绝写入磁盘，文件路径：%s，校验码：%d[%d]",
                    "When saving and modifying files, the memory header id was incorrect and was denied to be written to disk, file path: %s, check code: %d[%d]"),
          entry->path.c_str(), found, expected);
    return 1;
  }
  if (entry->file_size < static_cast<int64_t>(sizeof(MemoryFileHeader))) return 1;
  MemoryFileSave save(this, entry, save_stamp, block_buffer, head_buffer, force);
  return save.Run(newer_changes);
}

}  // namespace trelun::storage_service
