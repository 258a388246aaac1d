/*
 * Runs the commands that add, resize, move, rename and drop data files, keeping the file record in
 * the system image and the registry entry in step. Apart from the rename, a command writes the
 * wanted state into the record, posts a command code there, waits for the persistence service and
 * reads the outcome from the record. On success the block is stamped and the entry updated; on
 * failure the code is cleared, and an add, resize or move also restores what it changed in the
 * record. The file-table lock is held across the wait, the registry's own lock only around
 * closing, opening or taking an entry.
 */
#include "server/system/data_file_registry_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/data_file_types.h"
#include "formats/layout_field.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "formats/system_file_stamp.h"
#include "formats/system_file_walk.h"
#include "platform/path_inside.h"
#include "platform/paths.h"
#include "server/system/data_file_registry_paths.h"

namespace trelun {
namespace {

using formats::DataFileType;
using formats::FileCommandResult;

// Codes posted in a file record for the persistence service. Posting 0 instead clears a command,
// and an outcome of 0 read after the wait means success.
constexpr uint8_t kCommandAdd = 1;
constexpr uint8_t kCommandMove = 2;
constexpr uint8_t kCommandResize = 3;
constexpr uint8_t kCommandDrop = 4;
constexpr int32_t kFileRecordSize = sizeof(QuoltFileRecord);
// Header byte 114 holds the next file number (0: numbers are reused).
constexpr size_t kNextFileNumberAt = offsetof(SystemFileHeader, reserved_two);
static_assert(kNextFileNumberAt == 114);

constexpr uint64_t kMiB = 1ull << 20;

// Time limit for a command: the bytes at an assumed rate in MiB per second, plus a base in
// seconds. 1 GiB at 10 MiB/s with base 60 gives 1024 / 10 = 102, plus 60, so 162000 ms. A negative
// size counts as 0 and leaves the base alone.
uint64_t LimitMs(int64_t bytes, uint64_t per_second_mib, uint64_t base_s) {
  return (static_cast<uint64_t>(bytes < 0 ? 0 : bytes) / (per_second_mib * kMiB) + base_s) * 1000;
}

// The largest file of a type; 0 for a type without a limit.
int64_t LargestFile(uint8_t type) {
  // ResizeUnlocked reads 0 as no limit. AddQuoltFile compares without that test, so its check of
  // the type has to come first.
  switch (static_cast<DataFileType>(type)) {
    case DataFileType::kSystemFile: return int64_t{1} << 31;
    case DataFileType::kMemoryDataFile: return int64_t{1} << 52;
    case DataFileType::kMemoryBTreeIndexFile: return int64_t{1} << 40;
    case DataFileType::kMemoryHashIndexFile: return int64_t{1} << 40;
    case DataFileType::kCachedTableDataFile: return int64_t{1} << 48;
    case DataFileType::kCachedIndexFile: return int64_t{1} << 44;
    default: return 0;
  }
}

// Files of types 2 to 4 are closed for a resize and opened again after it; the others stay open.
bool IsMemoryType(uint8_t type) { return type >= 2 && type <= 4; }

uint8_t Result(FileCommandResult r) { return static_cast<uint8_t>(r); }

std::string RecordPath(const uint8_t* record) { return std::string(ReadFileRecordPath(record)); }

// The field is cleared first so that a shorter name leaves no tail of the old one. The name must
// fit the field.
void WriteMappingName(uint8_t* record, const std::string& name) {
  char* field = reinterpret_cast<char*>(record) + offsetof(QuoltFileRecord, tablespace);
  std::memset(field, 0, sizeof(QuoltFileRecord::tablespace));
  std::memcpy(field, name.data(), name.size());
}

struct Outcome {
  uint8_t byte;
  int32_t result;
};

// Translates the service's answer through the caller's list. An answer not in the list gives the
// same result as a service that did not respond.
int32_t ResultOf(uint8_t byte, std::initializer_list<Outcome> known) {
  for (const Outcome& o : known) {
    if (o.byte == byte) return o.result;
  }
  return kAddFileServiceNotResponding;
}

// Logs the raw answer byte beside the result, since an unlisted answer and an expired wait share
// one result code.
void LogStorageFailure(const char* name, uint8_t byte, int32_t result, const QuoltFileEntry& what) {
  Trace(name, kLogTrelunStorageFailedRunFileCommand,
        byte, result, what.file_number, what.path.c_str(), what.mapping_name.c_str());
}

// Deletes a data file the system no longer uses. One already gone is fine
// (a move may have renamed it); one that stays is logged for the operator.
void DeleteUnusedFile(const char* name, MessageCode code, const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return;
  // Saved at once, because the calls that build and write the log line may change errno.
  const int error = errno;
  Trace(name, 1, code,
        LocalText("无法删除不再使用的数据文件，错误码：%d，文件路径：%s",
                  "Could not delete the data file no longer used, error code: %d, file path: %s"),
        error, path.c_str());
}

}  // namespace

// What PlaceRecord chose and what TakeBack needs to undo it: an appended record is removed again,
// a reused one gets its bytes back from before.
struct DataFileCommands::NewRecord {
  SystemBlockRef block;
  uint8_t* record = nullptr;
  uint8_t number = 0;
  bool appended = false;
  bool took_next_number = false;
  uint8_t old_next_number = 0;
  std::array<uint8_t, sizeof(QuoltFileRecord)> before{};
};

DataFileCommands::DataFileCommands(SystemBlocks& blocks, DataFileRegistry& files, LockPair& file_table_lock,
                                   StorageCommandPort& port, Settings settings)
    : blocks_(blocks), files_(files), file_table_(file_table_lock), port_(port), settings_(std::move(settings)) {
  // Relative paths and the checks before a file is deleted both work from this folder, so it must
  // not stay empty.
  if (settings_.instance_folder.empty()) settings_.instance_folder = platform::ProgramFolder();
}

int32_t DataFileCommands::Resolve(std::string_view text, bool adding, std::string* path) const {
  return ResolveDataFilePath(text, ReadDatabasePath(*blocks_.image()), settings_.instance_folder, adding, path);
}

int32_t DataFileCommands::Open(QuoltFileEntry& entry) {
  // Without an opener the command still succeeds and the entry's file stays null, which is why the
  // code tests the file before using it.
  if (settings_.opener == nullptr) return kOk;
  return settings_.opener->Open(entry.file_number, entry.file_type, entry.path, entry.mapping_name, &entry.file);
}

void DataFileCommands::Close(QuoltFileEntry& entry) {
  if (entry.file) (void)entry.file->Close();  // the file is given up either way
  entry.file.reset();
}

// Posting the command is the caller's part; this only waits. With progress set, the wait also gets
// a stall limit and a function that reads the record's loaded bytes afresh at each call.
int32_t DataFileCommands::Wait(uint8_t* record, uint64_t limit_ms, bool progress) {
  StorageCommandWait wait;
  wait.limit_ms = limit_ms;
  if (progress) {
    wait.stall_ms = kFileCommandStallMs;
    wait.progress = [record] { return LAYOUT_LOAD(record, QuoltFileRecord, loaded_bytes); };
  }
  return RunStorageCommand(*blocks_.image(), storage_command::kRunFileCommands, wait, port_);
}

// Looks through the records rather than the registry's entries. Path and name are compared
// exactly, so both must already be in their resolved form.
int32_t DataFileCommands::FindDuplicate(const std::string& path, const std::string& name) const {
  KindBlockWalk walk(*blocks_.image(), system_kind::kFiles);
  SystemBlockRef block;
  while (walk.Next(&block) == kOk && block.data != nullptr) {
    BlockRecords records(block.data);
    for (int32_t i = 0; i < records.count(); ++i) {
      const uint8_t* record = records.At(i);
      if (LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1) continue;
      const uint8_t number = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
      if (RecordPath(record) == path) {
        Trace("AddQuoltFile", kLogAddingMemoryFileFilePathRepeated, number, path.c_str());
        return kNewFileExists;
      }
      const auto* fields = reinterpret_cast<const QuoltFileRecord*>(record);
      if (ReadTextField(fields->tablespace) == name) {
        Trace("AddQuoltFile", kLogAddingMemoryFile, number, name.c_str());
        return kDataFileNameExists;
      }
    }
  }
  return kOk;
}

// Picks a file number and a record for a new file. With a counter in the header the number comes
// from the counter and the record is appended; with the counter at 0, a deleted record is reused
// where there is one. The record's fields are left for the caller to fill.
int32_t DataFileCommands::PlaceRecord(int64_t stamp, NewRecord* placed) {
  const SystemFileImage& image = *blocks_.image();
  if (int32_t rc = blocks_.GetSystemFreeBlock(stamp, system_kind::kFiles, kFileRecordSize, &placed->block);
      rc != kOk) {
    return rc;
  }
  if (placed->block.data == nullptr) return kNullArgument;
  uint8_t* header = image.header();
  const uint8_t next = header[kNextFileNumberAt];
  // Numbers in use by live records, and by any record.
  std::array<bool, 256> live{}, any{};
  std::vector<uint8_t*> deleted;
  KindBlockWalk walk(image, system_kind::kFiles);
  SystemBlockRef block;
  while (walk.Next(&block) == kOk && block.data != nullptr) {
    BlockRecords records(block.data);
    for (int32_t i = 0; i < records.count(); ++i) {
      uint8_t* record = records.At(i);
      const uint8_t n = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
      any[n] = true;
      if (LAYOUT_LOAD(record, QuoltFileRecord, deleted) == 1) deleted.push_back(record);
      else live[n] = true;
    }
  }
  uint8_t* reuse = nullptr;
  if (next != 0) {
    // The counter runs on past numbers a live file holds: the persistence
    // service would refuse a second file of one number.
    int n = next < 2 ? 2 : next;
    // Numbers run from 2 to 255 and wrap: with the counter at 254 and files 254 and 255 live, n
    // goes 254, 255, 2. After 254 steps it is back where it started, so a number still live then
    // means that none is free.
    for (int tries = 0; tries < 254 && live[n]; ++tries) n = n == 255 ? 2 : n + 1;
    if (live[n]) return kTooManyDataFiles;
    placed->number = static_cast<uint8_t>(n);
    placed->took_next_number = true;
    placed->old_next_number = next;
  } else {
    // First choice is a deleted record whose number no live file holds: record and number are
    // taken over together. Numbers 0 and 1 are never given out.
    for (uint8_t* record : deleted) {
      const uint8_t n = LAYOUT_LOAD(record, QuoltFileRecord, file_number);
      if (n > 1 && !live[n]) {
        reuse = record;
        placed->number = n;
        break;
      }
    }
    if (reuse == nullptr) {
      // Here the numbers from 2 up on deleted records are all live again, so the number must be
      // one no record carries. A deleted record can still lend its space: if 5 is both deleted and
      // live and 6 is unused, the deleted record becomes file 6.
      for (int n = 2; n < 256 && placed->number == 0; ++n) {
        if (!any[n]) placed->number = static_cast<uint8_t>(n);
      }
      if (placed->number == 0) return kTooManyDataFiles;
      if (!deleted.empty()) reuse = deleted.front();
    }
  }
  if (reuse != nullptr) {
    placed->record = reuse;
    // Copied before the caller overwrites the record, so that TakeBack can restore it byte for
    // byte.
    std::memcpy(placed->before.data(), reuse, kFileRecordSize);
    // The record may lie in another block than the one allocated.
    const int64_t offset = reuse - image.base();
    // Integer division rounds the record's offset down to the start of its block, so the block
    // stamped later is the one that holds the record.
    placed->block.data =
        image.base() + kSystemFirstBlockOffset + (offset - kSystemFirstBlockOffset) / kSystemBlockSize * kSystemBlockSize;
    return kOk;
  }
  std::vector<uint8_t> zero(kFileRecordSize, 0);
  AddedRecord added;
  if (AddSystemRecord(image, placed->block.data, zero, {}, stamp, &added) != kOk) {
    Trace("AddQuoltFile", kLogUnableAllocateDataSpaceAddingMemory);
    return kTooManyDataFiles;
  }
  placed->record = placed->block.data + added.offset;
  placed->appended = true;
  if (placed->took_next_number) {
    // The counter moves only once the record exists. After 255 it becomes 0, and from then on
    // numbers are reused.
    header[kNextFileNumberAt] = static_cast<uint8_t>(placed->number == 255 ? 0 : placed->number + 1);
  }
  return kOk;
}

// Undoes PlaceRecord after a failed add. The caller must still hold the file-table lock.
void DataFileCommands::TakeBack(const NewRecord& placed, int64_t stamp) {
  const SystemFileImage& image = *blocks_.image();
  // The command is cleared first, so that the persistence service finds none in a record being
  // withdrawn.
  PostFileCommand(placed.record, 0);
  if (placed.appended) {
    uint8_t* block = placed.block.data;
    // The counts go back by one record, which is right only while the appended record is the last
    // in its block; the file-table lock keeps another add from appending behind it.
    std::memset(placed.record, 0, kFileRecordSize);
    LAYOUT_STORE(block, SystemBlockHead, record_count, LAYOUT_LOAD(block, SystemBlockHead, record_count) - 1);
    LAYOUT_STORE(block, SystemBlockHead, fixed_end, LAYOUT_LOAD(block, SystemBlockHead, fixed_end) - kFileRecordSize);
    LAYOUT_STORE(block, SystemBlockHead, next_record_number,
                 LAYOUT_LOAD(block, SystemBlockHead, next_record_number) - 1);
    // The number was not used after all, so the next add may try it again.
    if (placed.took_next_number) image.header()[kNextFileNumberAt] = placed.old_next_number;
  } else {
    std::memcpy(placed.record, placed.before.data(), kFileRecordSize);
  }
  StampBlockChange(image, placed.block.data, stamp);
}

// Checks everything that can be checked before a record is placed, so that a refused request
// changes nothing. From PlaceRecord on, a refusal by the opener or the service, or a failed open,
// goes through TakeBack.
int32_t DataFileCommands::AddQuoltFile(int64_t stamp, std::string_view path_text, std::string_view name_text,
                                       uint8_t type, int64_t size, int32_t block_count) {
  CSessionCriticalPtr hold(file_table_, nullptr);
  const SystemFileImage* image = blocks_.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  if (type != static_cast<uint8_t>(DataFileType::kMemoryDataFile) &&
      type != static_cast<uint8_t>(DataFileType::kMemoryBTreeIndexFile) &&
      type != static_cast<uint8_t>(DataFileType::kMemoryHashIndexFile) &&
      type != static_cast<uint8_t>(DataFileType::kCachedTableDataFile) &&
      type != static_cast<uint8_t>(DataFileType::kCachedIndexFile)) {
    // Files of the other types open through handlers that are not built: a
    // record of them would stop the next start.
    Trace("AddQuoltFile", kLogAddingDataFileUnsupportedFileType, type);
    return kMemoryFileTypeNotSupported;
  }
  if (size < kSmallestDataFile) return kDataFileTooSmall;
  if (size > LargestFile(type)) return kDataFileTooLarge;
  std::string name, path;
  if (int32_t rc = MakeGlobalFileName(name_text, &name); rc != kOk) return rc;
  if (int32_t rc = Resolve(path_text, true, &path); rc != kOk) return rc;
  if (int32_t rc = FindDuplicate(path, name); rc != kOk) return rc;

  NewRecord placed;
  if (int32_t rc = PlaceRecord(stamp, &placed); rc != kOk) return rc;
  uint8_t* record = placed.record;
  // A reused record still holds the old file's values, so number, type, deleted mark, sizes, path
  // and name are all written anew.
  LAYOUT_STORE(record, QuoltFileRecord, file_number, placed.number);
  LAYOUT_STORE(record, QuoltFileRecord, file_type, type);
  LAYOUT_STORE(record, QuoltFileRecord, deleted, uint8_t{0});
  LAYOUT_STORE(record, QuoltFileRecord, file_size, size);
  // The wait watches this field for progress, so it must not start from an earlier file's value.
  LAYOUT_STORE(record, QuoltFileRecord, loaded_bytes, int64_t{0});
  LAYOUT_STORE(record, QuoltFileRecord, max_objects, block_count);
  (void)WriteFileRecordPath(record, path);  // the length was checked by Resolve
  WriteMappingName(record, name);
  if (settings_.opener != nullptr) {
    // The opener prepares before the command is posted; once this has succeeded, the failure paths
    // below must also call ReleaseCachedFile.
    if (const int32_t rc = settings_.opener->PrepareCachedFile(placed.number, type, block_count); rc != kOk) {
      TakeBack(placed, stamp);
      return rc;
    }
  }
  // Posted last: the service may act as soon as it sees the command, so the record must be
  // complete by then.
  PostFileCommand(record, kCommandAdd);

  const int32_t waited = Wait(record, LimitMs(size, 10, 60), true);
  const uint8_t outcome = LoadFileCommand(record);
  if (waited != kOk || outcome != 0) {
    if (settings_.opener != nullptr) settings_.opener->ReleaseCachedFile(placed.number, type);
    // No entry exists yet, so a temporary one carries number, path and name to the log.
    QuoltFileEntry shown;
    shown.file_number = placed.number;
    shown.path = path;
    shown.mapping_name = name;
    const int32_t result =
        waited != kOk ? kAddFileServiceNotResponding
                      : ResultOf(outcome, {{Result(FileCommandResult::kDuplicateFileNumber), kStorageFileNumberDuplicate},
                                           {Result(FileCommandResult::kDuplicatePath), kStorageFilePathDuplicate},
                                           {Result(FileCommandResult::kDuplicateMappingName), kStorageFileNameDuplicate},
                                           {Result(FileCommandResult::kAddFailed), kCreateDataFileFailed}});
    LogStorageFailure("AddQuoltFile", outcome, result, shown);
    TakeBack(placed, stamp);
    return result;
  }
  // Stamped only after the service has succeeded; the failure path stamps through TakeBack
  // instead.
  StampBlockChange(*image, placed.block.data, stamp);
  auto entry = DataFileRegistry::EntryOf(
      record, MakeDataID(LAYOUT_LOAD(placed.block.data, SystemBlockHead, block_number),
                         static_cast<uint32_t>(LAYOUT_LOAD(record, QuoltFileRecord, record_number))));
  if (!entry) return kOutOfMemory;
  if (int32_t rc = Open(*entry); rc != kOk) {
    // A file the server cannot open is not kept: the persistence service
    // lets it go (and removes it from disk), and its record is taken back,
    // so that the next start does not meet it.
    Close(*entry);
    // The record must stay in place until the wait is over, because the service reads the drop
    // command from it.
    PostFileCommand(record, kCommandDrop);
    (void)Wait(record, LimitMs(size, 20, 30), false);  // the record goes whatever the answer
    if (settings_.opener != nullptr) settings_.opener->ReleaseCachedFile(placed.number, type);
    TakeBack(placed, stamp);
    return rc;
  }
  return files_.Put(std::move(entry));
}

// Finds an entry's record through its id. Both pointers lead into the system image, so writing
// through them changes the record itself.
int32_t DataFileCommands::RecordOf(const QuoltFileEntry& entry, uint8_t** record, uint8_t** block) const {
  int32_t offset = 0;
  if (int32_t rc = blocks_.ConvertDataID2Offset(entry.record_id, &offset, block); rc != kOk) return rc;
  if (*block == nullptr) return kNullArgument;
  *record = *block + offset;
  return kOk;
}

// Grows a file; the caller must hold the file-table lock. Without a path, neither the check
// against the record's path nor the progress watch takes place.
int32_t DataFileCommands::ResizeUnlocked(int64_t stamp, uint8_t file_number, const std::string* path,
                                         int64_t new_size) {
  if (new_size < kSmallestDataFile) return kDataFileTooSmall;
  const SystemFileImage* image = blocks_.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  QuoltFileEntry* entry = files_.entry(file_number);
  if (entry == nullptr) {
    Trace("AlterQuoltFileSize", kLogModifiedFileSizeDidNotFind, file_number);
    return kDataFileDoesNotExist;
  }
  const int64_t largest = LargestFile(entry->file_type);
  if (largest != 0 && new_size > largest) return kDataFileTooLarge;
  uint8_t* record = nullptr;
  uint8_t* block = nullptr;
  if (int32_t rc = RecordOf(*entry, &record, &block); rc != kOk) return rc;
  // Refuses when the record no longer names the file the caller meant.
  if (path != nullptr && RecordPath(record) != *path) return kBlockDataLocationIncorrect;
  const int64_t old_size = LAYOUT_LOAD(record, QuoltFileRecord, file_size);
  // Files only grow. A size the file already has or exceeds is logged and counts as success:
  // asking for 64 MiB on a 100 MiB file returns kOk and changes nothing.
  if (new_size <= old_size) {
    Trace("AlterQuoltFileSize", kLogFileSizeExceededSetSize,
          entry->path.c_str(), static_cast<long long>(old_size), static_cast<long long>(new_size));
    return kOk;
  }
  const bool memory = IsMemoryType(entry->file_type);
  if (memory) {
    // The system thread copies file heads under this lock, so the file is not closed in the middle
    // of a copy. The lock is released before the wait, which it must not span.
    CSessionCriticalPtr entries(files_.lock(), nullptr);
    entry->closing = true;
    Close(*entry);
  }
  LAYOUT_STORE(record, QuoltFileRecord, file_size, new_size);
  PostFileCommand(record, kCommandResize);
  // Memory files are timed on the new size at 20 MiB/s, the others on old and new size together at
  // 10 MiB/s. Growing from 1 to 2 GiB allows 2048 / 20 + 30 = 132 s for the former and 3072 / 10 +
  // 30 = 337 s for the latter.
  const uint64_t limit = memory ? LimitMs(new_size, 20, 30) : LimitMs(new_size + old_size, 10, 30);
  const int32_t waited = Wait(record, limit, path != nullptr);
  const uint8_t outcome = LoadFileCommand(record);
  if (waited != kOk || outcome != 0) {
    // The old size goes back into the record, so that it does not claim a growth that was not
    // confirmed.
    LAYOUT_STORE(record, QuoltFileRecord, file_size, old_size);
    PostFileCommand(record, 0);
    const int32_t result = waited != kOk ? kAddFileServiceNotResponding
                                         : ResultOf(outcome, {{Result(FileCommandResult::kFileNotFound), kStorageFileNotFound},
                                                              {Result(FileCommandResult::kResizeFailed),
                                                               kStorageChangeFilePathFailed}});
    LogStorageFailure("AlterQuoltFileSize", outcome, result, *entry);
    return result;
  }
  StampBlockChange(*image, block, stamp);
  entry->file_size = new_size;
  // The growth is done and recorded at this point; the code tells the caller that a restart has to
  // follow.
  if (entry->file_type == static_cast<uint8_t>(DataFileType::kSystemFile)) return kRestartAfterSystemFileResize;
  // A cached file stays open: the persistence service gave its header, in
  // the cache, the new size, and the resize may come from one of the
  // file's own allocations, which runs inside the open file.
  if (!memory) return kOk;
  CSessionCriticalPtr entries(files_.lock(), nullptr);
  if (int32_t rc = Open(*entry); rc != kOk) return rc;
  // Cleared only when the file is open again.
  entry->closing = false;
  return kOk;
}

// Takes no lock: it is for callers that already hold the file-table lock. AlterQuoltFileSizeLocked
// takes it itself.
int32_t DataFileCommands::AlterQuoltFileSize(int64_t stamp, uint8_t file_number, const std::string* path,
                                             int64_t new_size) {
  return ResizeUnlocked(stamp, file_number, path, new_size);
}

int32_t DataFileCommands::AlterQuoltFileSizeLocked(int64_t stamp, uint8_t file_number, const std::string* path,
                                                   int64_t new_size) {
  CSessionCriticalPtr hold(file_table_, nullptr);
  return ResizeUnlocked(stamp, file_number, path, new_size);
}

int32_t DataFileCommands::TryAlterQuoltFileSize(int64_t stamp, uint8_t file_number, int64_t new_size) {
  // For callers that must not wait: if the lock is taken, they get kFileTableBusy and nothing has
  // changed.
  if (!TryEnterOnce(file_table_)) return kFileTableBusy;
  const int32_t rc = ResizeUnlocked(stamp, file_number, nullptr, new_size);
  LeaveLockPair(file_table_);
  return rc;
}

// Sorts a request into a resize or a move. For a 100 MiB file, 200 MiB with an empty or unchanged
// path resizes, while a different path moves.
int32_t DataFileCommands::ModifyQuoltFile(int64_t stamp, uint8_t file_number, std::string_view new_path,
                                          int64_t new_size) {
  QuoltFileEntry* entry = files_.entry(file_number);
  if (entry == nullptr) {
    Trace("ModifyQuoltFile", kLogMemoryObjectPointerFoundAccordingMemory, file_number);
    return kNullArgument;
  }
  std::string path;
  if (!new_path.empty()) {
    if (int32_t rc = Resolve(new_path, false, &path); rc != kOk) return rc;
  }
  const bool same_path = !path.empty() && path == entry->path;
  if (new_size > entry->file_size && (same_path || path.empty())) {
    // The resize compares this path with the record's, so a file moved in the meantime is refused
    // instead of resized.
    const std::string current = entry->path;
    return AlterQuoltFileSizeLocked(stamp, file_number, &current, new_size);
  }
  // The size is not larger here, so naming the file's own path asks for no change that can be
  // made.
  if (same_path) return kUnsupportedDataFileChange;
  if (!path.empty()) return AlterQuoltFilePath(stamp, file_number, entry->path, new_path);
  // With no path given, the same size is a plain success and a smaller one is refused.
  return new_size == entry->file_size ? kOk : kDataFileCannotShrink;
}

int32_t DataFileCommands::AlterQuoltFilePath(int64_t stamp, uint8_t file_number, std::string_view current_path,
                                             std::string_view new_path) {
  CSessionCriticalPtr hold(file_table_, nullptr);
  if (file_number == kSystemFileNumber) return kSystemFilePathManualOnly;
  const SystemFileImage* image = blocks_.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  QuoltFileEntry* entry = files_.entry(file_number);
  if (entry == nullptr) return kDataFileDoesNotExist;
  uint8_t* record = nullptr;
  uint8_t* block = nullptr;
  if (int32_t rc = RecordOf(*entry, &record, &block); rc != kOk) return rc;
  std::string path;
  if (int32_t rc = Resolve(new_path, false, &path); rc != kOk) return rc;
  // Copied before the field is overwritten: it is needed to restore the record after a failure and
  // to find the old file after a success.
  const std::string old_path = RecordPath(record);
  // Guards against a caller whose idea of the file's place is out of date.
  if (old_path != current_path) return kBlockDataLocationIncorrect;
  (void)WriteFileRecordPath(record, path);  // checked by Resolve
  PostFileCommand(record, kCommandMove);
  const int32_t waited = Wait(record, LimitMs(entry->file_size, 20, 30), true);
  const uint8_t outcome = LoadFileCommand(record);
  if (waited != kOk || outcome != 0) {
    (void)WriteFileRecordPath(record, old_path);  // it came out of the same field
    PostFileCommand(record, 0);
    const int32_t result =
        waited != kOk ? kAddFileServiceNotResponding
                      : ResultOf(outcome, {{Result(FileCommandResult::kDuplicatePath), kStorageFilePathDuplicate},
                                           {Result(FileCommandResult::kFileNotFound), kStorageFileNotFound},
                                           {Result(FileCommandResult::kMoveFailed), kStorageChangeFilePathFailed}});
    LogStorageFailure("AlterQuoltFilePath", outcome, result, *entry);
    return result;
  }
  StampBlockChange(*image, block, stamp);
  // An old file outside the instance folder is left on disk.
  if (platform::PathInsideFolder(settings_.instance_folder, old_path)) {
    DeleteUnusedFile("AlterQuoltFilePath", 100013050, old_path);
  }
  // The entry takes the new path only after success, so until then it names the old place.
  entry->path = path;
  return kOk;
}

// Changes only the record and the entry; no command is posted to the persistence service.
int32_t DataFileCommands::AlterQuoltFileName(int64_t stamp, uint8_t file_number, std::string_view name_text) {
  CSessionCriticalPtr hold(file_table_, nullptr);
  if (file_number == kSystemFileNumber) return kSystemFilePathManualOnly;
  const SystemFileImage* image = blocks_.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  QuoltFileEntry* entry = files_.entry(file_number);
  if (entry == nullptr) return kDataFileDoesNotExist;
  std::string name;
  if (int32_t rc = MakeGlobalFileName(name_text, &name); rc != kOk) return rc;
  uint8_t* record = nullptr;
  uint8_t* block = nullptr;
  if (int32_t rc = RecordOf(*entry, &record, &block); rc != kOk) return rc;
  WriteMappingName(record, name);
  StampBlockChange(*image, block, stamp);
  entry->mapping_name = name;
  return kOk;
}

// Drops the file's objects, closes it and empties its slot, and only then asks the service to let
// it go. The record is marked deleted last, once the service has confirmed.
int32_t DataFileCommands::DropQuoltFile(int64_t stamp, std::string_view path_text) {
  CSessionCriticalPtr hold(file_table_, nullptr);
  const SystemFileImage* image = blocks_.image();
  if (image == nullptr || !image->valid()) return kNullArgument;
  QuoltFileEntry* entry = nullptr;
  if (int32_t rc = FindQuoltFileByPath(path_text, &entry); rc != kOk) return rc;
  if (entry->file_type == static_cast<uint8_t>(DataFileType::kSystemFile)) return kSystemFileNotDeletable;
  uint8_t* record = nullptr;
  uint8_t* block = nullptr;
  if (int32_t rc = RecordOf(*entry, &record, &block); rc != kOk) return rc;
  if (RecordPath(record) != entry->path) return kBlockDataLocationIncorrect;
  std::unique_ptr<QuoltFileEntry> owned;
  {
    CSessionCriticalPtr entries(files_.lock(), nullptr);
    entry->closing = false;
    // The file's tables and indexes go with it, out of the catalogue too.
    if (entry->file) {
      // A failure here is logged and the drop goes on.
      if (int32_t rc = entry->file->DropAllObjects(stamp); rc != kOk) {
        Trace("DropQuoltFile", kLogDroppingObjectsDroppedDataFileFailed, rc, int{entry->file_number});
      }
    }
    Close(*entry);
    // Take enters the lock already held here, so the lock must admit its holder a second time. The
    // entry is kept in hand because its size and path are needed below.
    owned = files_.Take(entry->file_number);
  }
  PostFileCommand(record, kCommandDrop);
  const int32_t waited = Wait(record, LimitMs(owned->file_size, 20, 30), false);
  const uint8_t outcome = LoadFileCommand(record);
  if (waited != kOk || outcome != 0) {
    PostFileCommand(record, 0);
    const int32_t result = waited != kOk ? kAddFileServiceNotResponding
                                         : ResultOf(outcome, {{Result(FileCommandResult::kFileNotFound),
                                                               kStorageFileNotFound}});
    LogStorageFailure("DropQuoltFile", outcome, result, *owned);
    return result;
  }
  // The record stays in its block with its number, and PlaceRecord may later reuse it.
  LAYOUT_STORE(record, QuoltFileRecord, deleted, uint8_t{1});
  StampBlockChange(*image, block, stamp);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link is not a regular file here and is left alone,
  // as are directories and files outside the instance folder.
  if (platform::PathInsideFolder(settings_.instance_folder, owned->path) && lstat(owned->path.c_str(), &info) == 0 &&
      S_ISREG(info.st_mode)) {
    DeleteUnusedFile("DropQuoltFile", 100015050, owned->path);
  }
  return kOk;
}

int32_t DataFileCommands::FindQuoltFileByPath(std::string_view text, QuoltFileEntry** entry) {
  *entry = nullptr;
  std::string path;
  // A path that cannot be resolved is reported like one that no file has.
  if (Resolve(text, false, &path) != kOk) return kDataFileDoesNotExist;
  // The counter is wider than a file number on purpose: a uint8_t would wrap from 255 to 0 and
  // never end the loop. Slot 0 is not searched.
  for (int32_t n = 1; n < kDataFileSlots; ++n) {
    QuoltFileEntry* candidate = files_.entry(static_cast<uint8_t>(n));
    if (candidate != nullptr && candidate->path == path) {
      *entry = candidate;
      return kOk;
    }
  }
  return kDataFileDoesNotExist;
}

int32_t DataFileCommands::FindQuoltFileByName(std::string_view text, QuoltFileEntry** entry) {
  *entry = nullptr;
  std::string name;
  // The text goes through the same conversion as when a name is stored, so the two compare equal.
  // Unlike the search by path, a bad name returns its own error.
  if (int32_t rc = MakeGlobalFileName(text, &name); rc != kOk) return rc;
  for (int32_t n = 1; n < kDataFileSlots; ++n) {
    QuoltFileEntry* candidate = files_.entry(static_cast<uint8_t>(n));
    if (candidate != nullptr && candidate->mapping_name == name) {
      *entry = candidate;
      return kOk;
    }
  }
  return kDataFileDoesNotExist;
}

}  // namespace trelun
