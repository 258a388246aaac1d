#pragma once
// What the attach starts that lives in later layers or later work: the
// lexer's keyword table, the buffer-cache manager, the rollback-zone
// manager, the system data load and the system thread. Each is a small
// interface; the process shell registers the real ones before InitData,
// tests register fakes. InitData runs those that are registered and skips
// the others.
#include <cstdint>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/maps/locked_chain_map.h"
#include "formats/system_file_image.h"

namespace trelun {

class CSystemManage;
class CSessionManage;
class CTimestampManage;
class CLockQueueManage;
class ICacheFlushStamps;
struct DatabaseInfo;

// Builds the lexer's keyword table (step 1) and frees it at teardown.
class KeywordTableSeam {
 public:
  virtual ~KeywordTableSeam() = default;
  [[nodiscard]] virtual int32_t Build() = 0;
  virtual void Free() = 0;
};

// The server's buffer-cache manager, made when parameter 44 is non-zero.
class BufferCacheManager {
 public:
  virtual ~BufferCacheManager() = default;
  [[nodiscard]] virtual int32_t Initialize(const SystemFileImage& image) = 0;
  // Attaches the cached blocks to their files, after the system data load.
  [[nodiscard]] virtual int32_t AttachCachedBlocks() = 0;
  // Writes every changed cached block (FlushAllToDisk): 0 or the failure.
  [[nodiscard]] virtual int32_t FlushAll() { return 0; }
  // Where committed stamps of cached changes go, for the checkpoint; null:
  // nowhere.
  virtual ICacheFlushStamps* FlushStamps() { return nullptr; }
  virtual void Close() = 0;
};

class BufferCacheFactory {
 public:
  virtual ~BufferCacheFactory() = default;
  // Null when there is no memory for one.
  virtual std::unique_ptr<BufferCacheManager> Create(int32_t cache_size) = 0;
};

class RollbackZoneManager {
 public:
  virtual ~RollbackZoneManager() = default;
  [[nodiscard]] virtual int32_t Open() = 0;
  virtual void Close() = 0;
};

class RollbackZoneFactory {
 public:
  virtual ~RollbackZoneFactory() = default;
  virtual std::unique_ptr<RollbackZoneManager> Create() = 0;
};

// Loads the system data from the attached system file (block map, file
// entries, dictionary, accounts) and tears it down again.
class SystemDataSeam {
 public:
  virtual ~SystemDataSeam() = default;
  [[nodiscard]] virtual int32_t LoadSystemData(CSystemManage& manage) = 0;
  virtual void ReleaseSystemData(CSystemManage& manage) = 0;
  // The loaded database of that name (any letter case) and its number;
  // null when there is none.
  virtual DatabaseInfo* FindDatabase(const char* name, uint8_t* number) = 0;
};

// Starts the system thread at the end of the attach and stops it at
// teardown (bounded wait).
class SystemThreadSeam {
 public:
  virtual ~SystemThreadSeam() = default;
  [[nodiscard]] virtual int32_t Start(CSystemManage& manage) = 0;
  virtual void Stop(uint32_t wait_ms) = 0;
};

// The data dictionary as the system data load drives it: emptied first,
// loaded from the system file's blocks (each entered into the block map),
// then checked against the open data files once they are open.
class DictionarySeam {
 public:
  virtual ~DictionarySeam() = default;
  virtual void Clear() = 0;
  [[nodiscard]] virtual int32_t Load(const SystemFileImage& image, CMapSimple* block_map) = 0;
  // Checks every table and index against the files, defines the built-in
  // objects and registers the view names; a failure ends the load.
  [[nodiscard]] virtual int32_t CheckAndDefine() = 0;
  // As SystemDataSeam::FindDatabase.
  virtual DatabaseInfo* FindDatabase(const char* name, uint8_t* number) = 0;
};

// One open data file of type 2 or above, as the system manager holds it.
class OpenedDataFile {
 public:
  virtual ~OpenedDataFile() = default;
  // The file's own header (its size at byte 30), null when not mapped.
  virtual uint8_t* Header() const = 0;
  // Copies the file's head for the persistence service's save into `area`:
  // 0, or the file's failure (1612 when the area is too small).
  [[nodiscard]] virtual int32_t CopyHeader(std::span<std::byte> area) = 0;
  [[nodiscard]] virtual int32_t Close() = 0;
  // Drops every object the file holds, as dropping the file asks (the
  // catalogue forgets them too): 0 or the first failure. Files whose
  // objects are not dropped this way answer 0.
  [[nodiscard]] virtual int32_t DropAllObjects(int64_t /*stamp*/) { return 0; }
};

// Opens data files through the data-file interface of their type.
class DataFileSeam {
 public:
  virtual ~DataFileSeam() = default;
  // kOk with *file open; a type without a handler, or a file that will not
  // open, gives its failure code.
  [[nodiscard]] virtual int32_t Open(uint8_t file_number, uint8_t file_type, const std::string& path,
                                     const std::string& mapping_name, std::unique_ptr<OpenedDataFile>* file) = 0;
  // A cached file about to be added gets its system blocks (header,
  // extension headers, first Map block) and load slots in the block cache,
  // where the persistence service installs its header chain: 0 or the
  // cache's failure. Types without a cache part answer 0.
  [[nodiscard]] virtual int32_t PrepareCachedFile(uint8_t /*file_number*/, uint8_t /*file_type*/,
                                                  int32_t /*max_objects*/) {
    return 0;
  }
  // Gives back what PrepareCachedFile took when the add failed.
  virtual void ReleaseCachedFile(uint8_t /*file_number*/, uint8_t /*file_type*/) {}
};

struct SystemSeams {
  KeywordTableSeam* keywords = nullptr;
  BufferCacheFactory* cache = nullptr;
  RollbackZoneFactory* rollback = nullptr;
  SystemDataSeam* system_data = nullptr;
  SystemThreadSeam* system_thread = nullptr;
  // Opens data files after a file command.
  DataFileSeam* data_files = nullptr;
  // The session table and the transaction services, which the suspend and
  // the recovery of the system file and the system thread call directly.
  // Null: none registered (then there is nothing to walk or to stop).
  CSessionManage* sessions = nullptr;
  CTimestampManage* timestamps = nullptr;
  CLockQueueManage* lock_queues = nullptr;
};

}  // namespace trelun
