#pragma once
// IVirtualMemoryFile: slots 0 to 27 of the interface through which the
// table kinds, the executor and the system manager reach any data or index
// file, memory-resident or cached. The slot numbers name operations; the
// layout of the C++ virtual table is the compiler's.
#include <cstdint>
#include <string>

#include "formats/system_data_id.h"
#include "server/storage/storage_call_context.h"

namespace trelun {

class CBsonCellList;
struct CoreSessionContext;

// Which file to open: until the system manager's file records exist, the
// mapping name, the file's path (for messages) and its type.
struct MemoryFileRecord {
  std::string mapping_name;
  std::string path;
  uint8_t file_type = 0;
  uint8_t file_number = 0;  // a cached file's, which names its header in the cache
};

struct FileUsage {
  int64_t size = 0;
  int64_t used = 0;
  int64_t free = 0;
};

class IVirtualMemoryFile {
 public:
  virtual ~IVirtualMemoryFile() = default;                                                     // 0
  [[nodiscard]] virtual int32_t Open(const MemoryFileRecord& record) = 0;                      // 1
  [[nodiscard]] virtual int32_t Close() = 0;                                                   // 2
  [[nodiscard]] virtual int32_t DropObject(const StorageCallContext& context, int32_t object_id) = 0;      // 3
  [[nodiscard]] virtual int32_t TruncateObject(const StorageCallContext& context, int32_t object_id) = 0;  // 4
  [[nodiscard]] virtual int32_t GetFileUsage(const StorageCallContext& context, FileUsage* usage) = 0;     // 5
  virtual uint8_t* GetFileHeader() const = 0;                                                  // 6
  [[nodiscard]] virtual int32_t CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) = 0;  // 7
  virtual void SetFileModified(const StorageCallContext& context) = 0;                         // 8
  [[nodiscard]] virtual int32_t CacheBlockSlot9() = 0;                                         // 9
  [[nodiscard]] virtual int32_t CacheBlockSlot10() = 0;                                        // 10
  [[nodiscard]] virtual int32_t CacheHeaderSlot11() = 0;                                       // 11
  virtual void CacheHeaderSlot12() = 0;                                                        // 12
  [[nodiscard]] virtual int32_t DropAllObjects(const StorageCallContext& context) = 0;         // 13
  [[nodiscard]] virtual int32_t GetBlockCacheInfo() = 0;                                       // 14
  [[nodiscard]] virtual int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) = 0;  // 15
  [[nodiscard]] virtual int32_t UnusedSlot16() = 0;                                            // 16
  [[nodiscard]] virtual int32_t CacheBlockSlot17() = 0;                                        // 17
  virtual uint8_t GetFileNumber() const = 0;                                                   // 18
  virtual uint8_t GetFileType() const = 0;                                                     // 19
  [[nodiscard]] virtual int32_t GetObjectBlockCounts(const StorageCallContext& context, int32_t object_id,
                                                     uint8_t kind, int32_t* blocks, int32_t* empty_blocks,
                                                     int64_t* bytes) = 0;                      // 20
  [[nodiscard]] virtual int32_t HasObject(int32_t object_id) = 0;                              // 21
  [[nodiscard]] virtual int32_t CacheBlockSlot22() = 0;                                        // 22
  [[nodiscard]] virtual int32_t SetFileMaxObjectNum() = 0;                                     // 23
  [[nodiscard]] virtual int32_t UnusedSlot24() { return 0; }                                   // 24
  [[nodiscard]] virtual int32_t UnusedSlot25() = 0;                                            // 25
  [[nodiscard]] virtual int32_t UnusedSlot26() = 0;                                            // 26
  [[nodiscard]] virtual int32_t GetRowLockState(const StorageCallContext& context, DataID id, uint8_t* state,
                                                int64_t* stamp) = 0;                           // 27
};

}  // namespace trelun
