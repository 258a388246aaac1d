#pragma once
// The confirmed stamps of cached tables and cached indexes in the system
// file, and the warnings about disks running low under cached files.
//
// A stored stamp promises that every change up to it is in the block
// files. The flush drains call a writer only once that holds (see
// cache/flush_drain.h); a writer that cannot make the stamp durable puts
// the header back as it was, so a later save of the header cannot carry
// the stamp to disk either.
//
// System-file header fields (formats/system_file.h): warning bytes 147
// (tables) and 148 (indexes); stamps at 150 (tables) and 158 (indexes);
// count and list as one 4100-byte piece at 6822 (tables) and 10922
// (indexes).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/locks/lock_pair.h"
#include "formats/data_file_types.h"
#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"
#include "platform/file.h"
#include "platform/named_event.h"
#include "storage_service/redo/redo_save_gate.h"
#include "storage_service/storage_thread_context.h"

namespace trelun::storage_service {

// The writers' failure (E_FAIL).
inline constexpr int32_t kStampWriteFailed = static_cast<int32_t>(0x80004005u);
// A count handed without a list that clears a stored table list.
inline constexpr int32_t kClearTableList = 255;
// The free-space limit in MB when parameter 56 is 0.
inline constexpr int64_t kDefaultDiskWarningMegabytes = 512;

// What the writers reach; every pointer may be null where noted.
struct CacheStampTargets {
  SystemFileImage header;                      // invalid: nothing is recorded
  platform::File* system_file = nullptr;       // open for writing
  std::string path;                            // of the system file, for the log
  LockPair* module_lock = nullptr;             // serialises writes of the system file
  formats::StatusBlockView status_block;       // its pause byte; invalid: never paused
  platform::NamedEvent* redo_event = nullptr;  // woken so the redo ring drains first
  RedoSaveGate* redo_gate = nullptr;           // told each stamp that reached the disk
};

class CacheStampWriter {
 public:
  explicit CacheStampWriter(CacheStampTargets targets) : targets_(std::move(targets)) {}

  // Records a confirmed stamp with the list of stamps still open at it
  // (512 int64, or null) and its count: 0 or kStampWriteFailed.
  [[nodiscard]] int32_t WriteCacheTableTimestamp(StorageThreadContext* context, int64_t stamp, const std::byte* list,
                                                 int32_t count);
  [[nodiscard]] int32_t WriteCacheIndexTimestamp(StorageThreadContext* context, int64_t stamp, const std::byte* list,
                                                 int32_t count);
  // The free space of the disk under a cached file of this type, in MB.
  void OnFileSpaceChange(formats::DataFileType type, int64_t free_megabytes);

  // What differs between the table and the index stamp.
  struct Side;

 private:
  int32_t Write(const Side& side, StorageThreadContext* context, int64_t stamp, const std::byte* list, int32_t count);
  bool WriteAt(const Side& side, int64_t offset, size_t size, int32_t code);

  CacheStampTargets targets_;
};

}  // namespace trelun::storage_service
