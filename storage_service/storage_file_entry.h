#pragma once
// The persistence service's entry of one data file: what its storage object
// needs to reach the file, its region and its record in the system file.
// Entries are kept by file number (0-255); the storage object belongs to
// the entry.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/data_file_types.h"
#include "platform/file.h"
#include "platform/shared_memory.h"

namespace trelun::storage_service {

class IVirtualStorageFile;

struct StorageFileEntry {
  StorageFileEntry();
  ~StorageFileEntry();
  StorageFileEntry(const StorageFileEntry&) = delete;
  StorageFileEntry& operator=(const StorageFileEntry&) = delete;

  platform::SharedMemory region;   // the image of a memory file
  platform::File read_write_file;  // every write and most reads
  platform::File read_only_file;   // direct block reads
  std::byte* image = nullptr;      // the mapped image (memory files)
  std::string path;                // full path of the file
  std::string mapping_name;        // name of the region of a memory file
  uint8_t file_number = 0;
  formats::DataFileType file_type = formats::DataFileType::kMemoryDataFile;
  int64_t last_save_stamp = 0;  // 0 for a new cached file
  // The image was read from the file at this start, not kept in its region
  // from a run of the service before.
  bool read_from_disk = false;
  int32_t max_object_count = 0; // object directory entries the file must hold
  int64_t file_size = 0;        // also the size of the region
  // In the file's record in the system file: the byte position reached
  // while loading, creating, growing or moving the file.
  int64_t* loaded_size = nullptr;
  // The changed flag of the system-file block that holds the file's record.
  uint8_t* record_block_changed = nullptr;
  // The file's record in the system file.
  std::byte* file_record = nullptr;
  std::unique_ptr<IVirtualStorageFile> storage;
};

}  // namespace trelun::storage_service
