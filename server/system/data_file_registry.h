#pragma once
// The system manager's 256 data-file entries, one per live file record,
// in the slot of the record's file number. The start-up load fills them
// from the kind-1 blocks; the file commands add, change and remove them.
//
// Two locks guard them. The file commands (and the full flush) run one at a
// time under the manager's file-table lock pair, held while the
// persistence service works. The registry's own lock guards the slots and
// each entry's open file against the system thread, which copies a file's
// head for the persistence service while a command may be waiting for that
// very service: it is held only for short changes and for one copy, never
// across a wait on the persistence service.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/locks/lock_pair.h"
#include "formats/system_data_id.h"
#include "formats/system_file_image.h"
#include "server/system/system_seams.h"

namespace trelun {

inline constexpr int32_t kDataFileSlots = 256;

struct QuoltFileEntry {
  DataID record_id = 0;         // the file record's DataID
  uint8_t file_number = 0;
  uint8_t file_type = 0;
  bool closing = false;         // a resize or drop has it closed
  std::string path;
  std::string mapping_name;
  int64_t file_size = 0;
  uint8_t* progress = nullptr;  // the record's bytes from its loaded-bytes field
  std::unique_ptr<OpenedDataFile> file;
};

class DataFileRegistry {
 public:
  DataFileRegistry() = default;
  DataFileRegistry(const DataFileRegistry&) = delete;
  DataFileRegistry& operator=(const DataFileRegistry&) = delete;

  QuoltFileEntry* entry(uint8_t file_number) { return slots_[file_number].get(); }
  const QuoltFileEntry* entry(uint8_t file_number) const { return slots_[file_number].get(); }

  // Closes every open file and empties every slot.
  void Clear();

  // Enters the live records of one kind-1 block: 20 for a block of another
  // kind, 15 for a record size other than 348, 110 (kDuplicateFileNumbers) for a file number that
  // already has an entry (what was entered before stays), 3 without memory.
  [[nodiscard]] int32_t LoadQuoltFileData(const SystemBlockRef& block);

  // Puts an entry into its slot, replacing none: 110 when it is taken.
  [[nodiscard]] int32_t Put(std::unique_ptr<QuoltFileEntry> entry);
  std::unique_ptr<QuoltFileEntry> Take(uint8_t file_number);

  // Builds the entry of a file record.
  static std::unique_ptr<QuoltFileEntry> EntryOf(uint8_t* record, DataID id);

  // The entry lock: taken by Clear, Put, Take and LoadQuoltFileData
  // themselves, and by whoever closes or opens an entry's file or reads it
  // for a head copy.
  LockPair& lock() { return lock_; }

 private:
  std::array<std::unique_ptr<QuoltFileEntry>, kDataFileSlots> slots_;
  LockPair lock_;
};

}  // namespace trelun
