#pragma once
// The file commands of ALTER SYSTEM on data files: add, resize, move,
// rename the mapping, drop. Each writes the file record first, then the
// record's command byte, then asks the persistence service through the one
// storage command (formats/storage_command.h) and waits, bounded, for its
// answer in the record. A failed command leaves the system file as it was:
// a new record is taken back, an old path or size put back.
//
// One command runs at a time: each holds the manager's file-table lock
// pair for its whole length, the wait included, as the full flush does, so
// that no two of them drive the header's storage-command byte at once.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/locks/lock_pair.h"
#include "formats/storage_command.h"
#include "server/system/data_file_registry.h"
#include "server/system/file_table_busy.h"
#include "server/system/system_blocks.h"
#include "server/system/system_seams.h"

namespace trelun {

// The smallest data file.
inline constexpr int64_t kSmallestDataFile = 0x400000;
// How long a command with progress may stand still past its limit.
inline constexpr uint64_t kFileCommandStallMs = 300000;

class DataFileCommands {
 public:
  struct Settings {
    // Paths given in SQL stay inside it; empty: the program folder.
    std::string instance_folder;
    // Opens a file once its command succeeded; null: entries stay closed.
    DataFileSeam* opener = nullptr;
  };
  // `file_table_lock` is the manager's file-table lock pair.
  DataFileCommands(SystemBlocks& blocks, DataFileRegistry& files, LockPair& file_table_lock, StorageCommandPort& port,
                   Settings settings);

  // Type 4 is refused with kMemoryFileTypeNotSupported until its handler exists.
  [[nodiscard]] int32_t AddQuoltFile(int64_t stamp, std::string_view path, std::string_view name, uint8_t type,
                                     int64_t size, int32_t block_count);
  // `path` null: the resize of an automatic extension (no progress).
  [[nodiscard]] int32_t AlterQuoltFileSize(int64_t stamp, uint8_t file_number, const std::string* path,
                                           int64_t new_size);
  [[nodiscard]] int32_t AlterQuoltFileSizeLocked(int64_t stamp, uint8_t file_number, const std::string* path,
                                                 int64_t new_size);
  // kFileTableBusy at once when another file command holds the table.
  [[nodiscard]] int32_t TryAlterQuoltFileSize(int64_t stamp, uint8_t file_number, int64_t new_size);
  [[nodiscard]] int32_t ModifyQuoltFile(int64_t stamp, uint8_t file_number, std::string_view new_path,
                                        int64_t new_size);
  [[nodiscard]] int32_t AlterQuoltFilePath(int64_t stamp, uint8_t file_number, std::string_view current_path,
                                           std::string_view new_path);
  [[nodiscard]] int32_t AlterQuoltFileName(int64_t stamp, uint8_t file_number, std::string_view name);
  [[nodiscard]] int32_t DropQuoltFile(int64_t stamp, std::string_view path);

  // 0 with the entry, 103 when no entry has the path (resolved as a
  // command's path) or the mapping name.
  [[nodiscard]] int32_t FindQuoltFileByPath(std::string_view path, QuoltFileEntry** entry);
  [[nodiscard]] int32_t FindQuoltFileByName(std::string_view name, QuoltFileEntry** entry);

 private:
  struct NewRecord;
  int32_t Resolve(std::string_view text, bool adding, std::string* path) const;
  int32_t FindDuplicate(const std::string& path, const std::string& name) const;
  int32_t PlaceRecord(int64_t stamp, NewRecord* placed);
  void TakeBack(const NewRecord& placed, int64_t stamp);
  int32_t RecordOf(const QuoltFileEntry& entry, uint8_t** record, uint8_t** block) const;
  int32_t Wait(uint8_t* record, uint64_t limit_ms, bool progress);
  int32_t ResizeUnlocked(int64_t stamp, uint8_t file_number, const std::string* path, int64_t new_size);
  int32_t Open(QuoltFileEntry& entry);
  void Close(QuoltFileEntry& entry);

  SystemBlocks& blocks_;
  DataFileRegistry& files_;
  LockPair& file_table_;
  StorageCommandPort& port_;
  Settings settings_;
};

}  // namespace trelun
