// Spilling images a snapshot may still need into "TrelunUndo.dbf" before
// the ring overwrites them, and reading them back.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "server/storage/transaction/rollback_zone.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "server/storage/transaction/rollback_zone_fields.h"
#include "server/storage/transaction/zone_bytes.h"
#include "formats/system_file_image.h"
#include "platform/system_error.h"

namespace trelun {

using namespace rollback;

// Copies the chain to the spill file up to `to`, the wrap or the chain's end, then moves
// OldestImage past it. A bad image or link gives up the chain and returns kOk, so the allocation
// goes on. A file error leaves OldestImage alone and fails the allocation, so images that were not
// saved are not covered.
int32_t CRollbackZoneManage::WriteRollback(uint32_t from, uint64_t to) {
  safe_crossings_ = 0;
  // The spill runs along the chain and never across the ring's wrap, so
  // its images share one round: the previous one beyond the write
  // position, the current one before it.
  const uint32_t write = ZoneLoad32(ZONE_FIELD(WritePosition));
  // With the write position at 50000, an image at 60000 was written before the last wrap and one
  // at 20000 after it.
  const uint32_t round = ZoneLoad32(from >= write ? ZONE_FIELD(PreviousRound) : ZONE_FIELD(CurrentRound));
  uint32_t at = from;
  uint64_t end = 0;
  uint32_t new_oldest = 0;
  int64_t newest_saving = 0;
  for (int32_t steps = 0;; ++steps) {
    // An image out of bounds yields 1, which is no multiple of four, so NextIsSound rejects it
    // without the link being read.
    const uint32_t next = ImageInBounds(at) ? ZoneLoad32(IMAGE_FIELD(at, NextImage)) : 1;
    if (steps > kLongestChain || !NextIsSound(at, next)) {
      DropOldest(118006001, "WriteRollback");
      return kOk;
    }
    newest_saving = std::max(newest_saving, ZoneLoad64(IMAGE_FIELD(at, SavingStamp)));
    // At the chain's end or the wrap, the next image does not start where this one stops, so the
    // end comes from the image's own length. A next of 0 leaves the chain empty.
    if (next == 0 || next == kRollbackDataStart) {
      end = at + uint64_t{RollbackImageSize(ZoneLoad32(IMAGE_FIELD(at, DataLength)))};
      new_oldest = next;
      break;
    }
    if (next >= to && next >= from + kLeastSpill) {
      end = next;
      new_oldest = next;
      break;
    }
    at = next;
  }
  // Writers holding a fill slot work without the lock, so images in the range can still be
  // incomplete here.
  WaitForFills(from, end);
  if (!undo_open_.load(std::memory_order_relaxed)) {
    if (int32_t rc = OpenUndoFile(round, from); rc != kOk) return rc;
  }
  if (int32_t rc = AppendSpill(round, from, static_cast<uint32_t>(end)); rc != kOk) return rc;
  spilled_newest_stamp_ = std::max(spilled_newest_stamp_, newest_saving);
  ZoneStore32(ZONE_FIELD(OldestImage), new_oldest);
  return kOk;
}

// The pointer leads into directory_, so a change through it stays in memory until WriteDirectory.
// The index is not checked, and directory_ must exist.
UndoDirectoryEntry* CRollbackZoneManage::Entry(int32_t index) const {
  return reinterpret_cast<UndoDirectoryEntry*>(directory_.get() + kUndoEntriesOffset +
                                               sizeof(UndoDirectoryEntry) * static_cast<size_t>(index));
}

int32_t CRollbackZoneManage::CurrentEntryIndex() const {
  return LAYOUT_LOAD(directory_.get(), UndoDirectoryHead, CurrentEntry);
}

// Starts an empty spill file; SetSize(0) discards what an earlier one left. A failure leaves
// undo_open_ false, so the next spill tries to open the file again.
int32_t CRollbackZoneManage::OpenUndoFile(uint32_t round, uint32_t zone_start) {
  if (system_file_ == nullptr || !system_file_->valid()) return kNullArgument;
  const uint8_t* header = system_file_->header();
  const char* folder = reinterpret_cast<const char*>(header + offsetof(SystemFileHeader, database_path));
  std::string path(ReadTextField(folder, sizeof(SystemFileHeader::database_path)));
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += kUndoFileName;
  undo_path_ = path;
  int error = undo_file_.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateIfMissing);
  if (error == 0) error = undo_file_.SetSize(0);
  if (error != 0) {
    undo_file_.Close();
    Trace("WriteRollback", kLogOpenUndoFileFailed, platform::SystemErrorText(error).c_str(), error, path.c_str());
    return 1;
  }
  if (!directory_) {
    directory_.reset(new (std::nothrow) uint8_t[kUndoDirectorySize]());
    if (!directory_) {
      undo_file_.Close();
      return kOutOfMemory;
    }
  }
  if (StartDirectory(round, zone_start) != kOk) {
    Trace("WriteRollback", kLogWriteUndoFileFailed,
          platform::SystemErrorText(EIO).c_str(), EIO, 0, static_cast<int32_t>(kUndoDirectorySize));
    directory_.reset();
    undo_file_.Close();
    return 1;
  }
  // Set last, with release, so a thread that sees it through an acquire load also sees the
  // directory filled in.
  undo_open_.store(true, std::memory_order_release);
  return kOk;
}

// Also called when AppendSpill has used up the entries. The memset forgets them all, and entry 0
// becomes an empty range right behind the directory, so new images go to the front of the file
// again.
int32_t CRollbackZoneManage::StartDirectory(uint32_t round, uint32_t zone_start) {
  std::memset(directory_.get(), 0, kUndoDirectorySize);
  std::memcpy(directory_.get(), kUndoFileTag, 4);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, DirectorySize, kUndoDirectorySize);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, EntryCapacity, kUndoEntryCapacity);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, 0);
  *Entry(0) = UndoDirectoryEntry{round, zone_start, kUndoDirectorySize, kUndoDirectorySize};
  return WriteDirectory();
}

int32_t CRollbackZoneManage::WriteDirectory() {
  return undo_file_.WriteAt(0, directory_.get(), kUndoDirectorySize) == 0 ? kOk : 1;
}

// Writes the zone bytes [from, end) behind those of the current entry, or under a new entry when
// they do not follow on. Within an entry, distances in zone and file are equal, which lets
// ReadRollbackData find an image by subtraction.
int32_t CRollbackZoneManage::AppendSpill(uint32_t round, uint32_t from, uint32_t end) {
  int32_t index = CurrentEntryIndex();
  UndoDirectoryEntry* entry = Entry(index);
  // An entry with ZoneStart 8192 that holds 4096 bytes is continued by a spill from 12288 in the
  // same round; one from 12292 needs a new entry. ZoneStart is compared first because the
  // subtraction is unsigned.
  const bool continues = entry->Round == round && entry->ZoneStart <= from &&
                         static_cast<int64_t>(from - entry->ZoneStart) == entry->FileEnd - entry->FileStart;
  if (!continues) {
    if (index + 1 < static_cast<int32_t>(kUndoEntryCapacity)) {
      const int64_t file_end = entry->FileEnd;
      ++index;
      *Entry(index) = UndoDirectoryEntry{round, from, file_end, file_end};
      LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, index);
      if (WriteDirectory() != kOk) {
        TraceText("WriteRollback", kLogWriteUndoFileDirectoryFailed);
        return 1;
      }
    } else if (StartDirectory(round, from) != kOk) {
      TraceText("WriteRollback", kLogWriteUndoFileDirectoryFailedInWriteRollback);
      return 1;
    } else {
      index = 0;
    }
    entry = Entry(index);
  }
  if (!spill_buffer_) {
    spill_buffer_.reset(new (std::nothrow) uint8_t[kSpillChunk]);
    if (!spill_buffer_) return kOutOfMemory;
  }
  // The images go through a copy: their writers may still be filling them.
  for (uint32_t at = from; at < end;) {
    const uint32_t size = std::min(kSpillChunk, end - at);
    ZoneCopyOut(spill_buffer_.get(), zone_ + at, size);
    const int64_t location = entry->FileEnd + (at - from);
    if (int error = undo_file_.WriteAt(static_cast<uint64_t>(location), spill_buffer_.get(), size); error != 0) {
      Trace("WriteRollbackData", kLogWriteUndoFileFailedInWriteRollbackData,
            error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(location),
            static_cast<int32_t>(size));
      return 1;
    }
    at += size;
  }
  // The ring bytes can be overwritten once this returns, so the file must hold them by then.
  if (int error = undo_file_.SyncData(); error != 0) return 1;
  // Moved only after the sync, so a failed spill leaves the range as it was and a retry from the
  // same offset writes to the same location.
  entry->FileEnd += end - from;
  return kOk;
}

// Clears the flag before closing the file. The directory memory stays for the next OpenUndoFile,
// with entry 0 set to round 0, a round AttachZone does not leave in the zone.
void CRollbackZoneManage::DropUndoFile() {
  undo_open_.store(false, std::memory_order_release);
  undo_file_.Close();
  if (directory_) {
    LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, 0);
    Entry(0)->Round = 0;
  }
  safe_crossings_ = 0;
  spilled_newest_stamp_ = 0;
}

// ---- reading ----

namespace {

int32_t LogOutsideEntry(const UndoDirectoryEntry& entry, uint32_t offset) {
  Trace("ReadRollbackData", kLogDataPositionReadingError,
        static_cast<int32_t>(offset), static_cast<int32_t>(entry.ZoneStart), static_cast<long long>(entry.FileStart),
        static_cast<long long>(entry.FileEnd));
  return kReadUndoFileFailed;
}

}  // namespace

// Reads the head first and the bytes only if wanted. The caller must pick the entry of the right
// round, since only the offset is checked here. `image` is filled from the head even when reading
// the bytes then fails.
int32_t CRollbackZoneManage::ReadRollbackData(const UndoDirectoryEntry& entry, uint32_t offset,
                                              RollbackReader& reader, bool want_data, RollbackImage* image) {
  // With ZoneStart 8192 and FileStart 65536, zone offset 9000 lies at 66344 in the file. The
  // signed cast keeps an offset below ZoneStart from wrapping.
  const int64_t location = entry.FileStart + (static_cast<int64_t>(offset) - entry.ZoneStart);
  if (offset < entry.ZoneStart || location + int64_t{kRollbackImageHeadSize} > entry.FileEnd) {
    return LogOutsideEntry(entry, offset);
  }
  uint8_t head[kRollbackImageHeadSize];
  if (int error = undo_file_.ReadAt(static_cast<uint64_t>(location), head, sizeof head); error != 0) {
    Trace("ReadRollbackData", kLogReadUndoFileFailed,
          error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(location),
          static_cast<int32_t>(sizeof head));
    return kReadUndoFileFailed;
  }
  // The range check cannot tell whether an image starts at this offset; the tag does.
  if (std::memcmp(head, kRollbackImageTag, 4) != 0) {
    uint32_t found;
    std::memcpy(&found, head, 4);
    Trace("ReadRollbackData", kLogReadUndoFileError,
          static_cast<long long>(location), static_cast<int32_t>(found),
          static_cast<int32_t>(TagValue(kRollbackImageTag)));
    return kRollbackWriteFailed;
  }
  image->length = LAYOUT_LOAD(head, RollbackImageHead, DataLength);
  image->data_id = LAYOUT_LOAD(head, RollbackImageHead, RowDataID);
  image->older = LAYOUT_LOAD(head, RollbackImageHead, OlderRollbackId);
  image->version_stamp = LAYOUT_LOAD(head, RollbackImageHead, VersionStamp);
  image->saving_stamp = LAYOUT_LOAD(head, RollbackImageHead, SavingStamp);
  image->check_value = LAYOUT_LOAD(head, RollbackImageHead, CheckValue);
  image->step = LAYOUT_LOAD(head, RollbackImageHead, StatementStep);
  image->from_file = true;
  if (!want_data || image->length == 0) return kOk;
  const int64_t data_at = location + kRollbackImageHeadSize;
  // The length has only now been read, so the data's end needs its own check before room is
  // reserved for it.
  if (data_at + int64_t{image->length} > entry.FileEnd) {
    return LogOutsideEntry(entry, offset);
  }
  if (int32_t rc = reader.Reserve(image->length); rc != kOk) return rc;
  if (int error = undo_file_.ReadAt(static_cast<uint64_t>(data_at), reader.scratch(), image->length); error != 0) {
    Trace("ReadRollbackData", kLogReadUndoFileFailedInReadRollbackData,
          error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(data_at),
          static_cast<int32_t>(image->length));
    return kReadUndoFileFailed;
  }
  return kOk;
}


}  // namespace trelun
