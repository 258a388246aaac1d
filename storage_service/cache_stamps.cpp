/*
 * Carries a confirmed stamp, and where needed the count and list of stamps still open at it, from
 * the in-memory system file header to the disk. Both public writers go through Write, and a Side
 * tells it which offsets, codes and clear rule apply. Write changes the header before each file
 * write, saves the stamp ahead of the piece, and tells the redo gate only after the sync.
 * OnFileSpaceChange is separate and raises warning flags in the same header.
 */
#include "storage_service/cache_stamps.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "platform/system_error.h"

namespace trelun::storage_service {

// What differs between the table and the index stamp.
struct CacheStampWriter::Side {
  const char* log;
  size_t stamp_offset;
  size_t piece_offset;  // count, then the list
  bool clear_rule;      // count 255 without a list clears the stored count
  RedoSaveGate::CachedStamp gate_stamp;
  int32_t stamp_code;   // failure codes of the two writes
  int32_t piece_code;
};

namespace {

constexpr size_t kPieceBytes = 4100;
// Comes to 4 with a list of 4096 bytes: the table count at 6822 has its list at 6826, and the
// piece ends at 10922, where the index piece starts. Write uses this one constant for both sides.
constexpr size_t kListOffsetInPiece =
    offsetof(SystemFileHeader, pending_table_stamps) - offsetof(SystemFileHeader, pending_table_count);
static_assert(offsetof(SystemFileHeader, pending_index_stamps) - offsetof(SystemFileHeader, pending_index_count) ==
              kListOffsetInPiece);
static_assert(kListOffsetInPiece + sizeof(SystemFileHeader::pending_table_stamps) == kPieceBytes);

const CacheStampWriter::Side kTableSide{"WriteCacheTableTimestamp",
                                        offsetof(SystemFileHeader, cache_table_timestamp),
                                        offsetof(SystemFileHeader, pending_table_count),
                                        true,
                                        RedoSaveGate::CachedStamp::kTables,
                                        10017002,
                                        10017004};
const CacheStampWriter::Side kIndexSide{"WriteCacheIndexTimestamp",
                                        offsetof(SystemFileHeader, cache_index_timestamp),
                                        offsetof(SystemFileHeader, pending_index_count),
                                        false,
                                        RedoSaveGate::CachedStamp::kIndexes,
                                        10018002,
                                        10018004};

// Uses memcpy because the stamps are not aligned for int64: offset 150 is 6 past a multiple of 8.
int64_t LoadStamp(const uint8_t* header, size_t offset) {
  int64_t value = 0;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}
void StoreStamp(uint8_t* header, size_t offset, int64_t value) { std::memcpy(header + offset, &value, sizeof value); }
uint16_t LoadCount(const uint8_t* header, size_t offset) {
  uint16_t value = 0;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}
void StoreCount(uint8_t* header, size_t offset, uint16_t value) { std::memcpy(header + offset, &value, sizeof value); }

}  // namespace

int32_t CacheStampWriter::WriteCacheTableTimestamp(StorageThreadContext* context, int64_t stamp, const std::byte* list,
                                                   int32_t count) {
  return Write(kTableSide, context, stamp, list, count);
}

int32_t CacheStampWriter::WriteCacheIndexTimestamp(StorageThreadContext* context, int64_t stamp, const std::byte* list,
                                                   int32_t count) {
  return Write(kIndexSide, context, stamp, list, count);
}

// Writes header bytes to the same offset in the file, so the caller must change the header first.
// A null file is logged and fails as EBADF.
bool CacheStampWriter::WriteAt(const Side& side, int64_t offset, size_t size, int32_t code) {
  const int rc =
      targets_.system_file == nullptr
          ? EBADF
          : targets_.system_file->WriteAt(static_cast<uint64_t>(offset), targets_.header.header() + offset, size);
  if (rc == 0) return true;
  Trace(side.log, 1, code,
        LocalText("内存写入物理文件失败，错误码：%d，路径：%s，写入位置：%lld，写入大小：%d",
                  "Failed to write from memory to physical file, error code: %d, path: %s, write location: %lld, "
                  "write size: %d"),
        rc, targets_.path.c_str(), static_cast<long long>(offset), static_cast<int>(size));
  return false;
}

int32_t CacheStampWriter::Write(const Side& side, StorageThreadContext* context, int64_t stamp, const std::byte* list,
                                int32_t count) {
  if (!targets_.header.valid()) return kOk;
  uint8_t* header = targets_.header.header();
  const int64_t stored = LoadStamp(header, side.stamp_offset);
  // A stamp no newer than the stored one ends here unless it brings a list: with 100 stored, 100
  // without a list returns at once, while 100 with three open stamps goes on to save them. A null
  // list ends here whatever its count, 255 included.
  if (stored >= stamp && (list == nullptr || count == 0)) return kOk;

  // Kept so that a failed write leaves the header as the disk has it.
  uint8_t previous[kPieceBytes];
  std::memcpy(previous, header + side.piece_offset, kPieceBytes);
  StoreStamp(header, side.stamp_offset, stamp);
  if (targets_.status_block.valid() && targets_.status_block.SlotBusy() == 1) return kOk;
  if (LoadHeaderFlag(header, HeaderFlag::kForbidSave) == 1) return kOk;
  if (targets_.redo_event != nullptr) targets_.redo_event->Set();

  // Optional because the lock may be null. Once taken it is held until return, so the rollback in
  // fail and the sync also run under it.
  std::optional<CTrelunCriticalSectionPtr> hold;
  if (targets_.module_lock != nullptr) hold.emplace(*targets_.module_lock, context);
  auto fail = [&] {
    StoreStamp(header, side.stamp_offset, stored);
    std::memcpy(header + side.piece_offset, previous, kPieceBytes);
    return kStampWriteFailed;
  };
  // Only a synced stamp lets the redo writer reuse the groups below it.
  auto sync = [&] {
    // Reached only after a successful WriteAt, which fails on a null file, so system_file needs no
    // check here.
    if (targets_.system_file->SyncData() != 0) return fail();
    if (targets_.redo_gate != nullptr) targets_.redo_gate->CachedStampSaved(side.gate_stamp, stamp);
    return kOk;
  };
  if (!WriteAt(side, static_cast<int64_t>(side.stamp_offset), sizeof stamp, side.stamp_code)) return fail();
  if (list == nullptr) {
    // For tables a null list normally leaves the stored count and list alone: count 3 syncs just
    // the stamp. Count 255 turns a stored 7 into 0 and writes the piece, but with 0 stored there
    // is nothing to clear and only the stamp is written.
    const bool clears = side.clear_rule && count == kClearTableList && LoadCount(header, side.piece_offset) != 0;
    if (side.clear_rule && !clears) return sync();
    StoreCount(header, side.piece_offset, clears ? uint16_t{0} : static_cast<uint16_t>(count));
  } else {
    StoreCount(header, side.piece_offset, static_cast<uint16_t>(count));
    // Copies 4096 bytes whatever the count, so list must point to a full array of 512 entries.
    std::memcpy(header + side.piece_offset + kListOffsetInPiece, list, kPieceBytes - kListOffsetInPiece);
  }
  if (!WriteAt(side, static_cast<int64_t>(side.piece_offset), kPieceBytes, side.piece_code)) return fail();
  return sync();
}

void CacheStampWriter::OnFileSpaceChange(formats::DataFileType type, int64_t free_megabytes) {
  const bool table = type == formats::DataFileType::kCachedTableDataFile;
  if (!table && type != formats::DataFileType::kCachedIndexFile) return;
  if (!targets_.header.valid()) return;
  int32_t parameter = 0;
  // An unreadable parameter counts as 0 and so gets the default limit: 512 MB free then passes and
  // 511 warns.
  if (ReadSystemParameter(targets_.header, kParamDiskFileWarningSize, &parameter) != kOk) parameter = 0;
  const int64_t limit = parameter == 0 ? kDefaultDiskWarningMegabytes : parameter;
  if (free_megabytes >= limit) return;
  PublishHeaderFlag(targets_.header.header(), table ? HeaderFlag::kTableDiskWarning : HeaderFlag::kIndexDiskWarning, 1);
  if (table) {
    Trace("OnFileSpaceChange", kLogRemainingSpaceDiskWhereDatabaseTable, static_cast<long long>(free_megabytes));
  } else {
    Trace("OnFileSpaceChange", kLogRemainingSpaceDiskWhereDatabaseIndex, static_cast<long long>(free_megabytes));
  }
}

}  // namespace trelun::storage_service
