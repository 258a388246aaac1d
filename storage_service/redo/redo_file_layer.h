#pragma once
// The file operations of the redo log groups, one file per group index.
// The writer goes through this layer so that tests can record the order of
// writes and syncs and make any of them fail. Results are errno values
// (0 = done); reads and writes move exactly the bytes asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/redo_log_header.h"
#include "platform/file.h"

namespace trelun::storage_service {

class RedoFileLayer {
 public:
  virtual ~RedoFileLayer() = default;
  // Opens group `index`'s file at path, creating it (0600) when `create`.
  [[nodiscard]] virtual int Open(int32_t index, const std::string& path, bool create) = 0;
  [[nodiscard]] virtual int ReadAt(int32_t index, uint64_t offset, void* buffer, size_t size) = 0;
  [[nodiscard]] virtual int WriteAt(int32_t index, uint64_t offset, const void* data, size_t size) = 0;
  // fdatasync of the group's file.
  [[nodiscard]] virtual int SyncData(int32_t index) = 0;
  [[nodiscard]] virtual int Size(int32_t index, uint64_t* size) = 0;
};

// The layer over real files.
class PlatformRedoFiles final : public RedoFileLayer {
 public:
  [[nodiscard]] int Open(int32_t index, const std::string& path, bool create) override;
  [[nodiscard]] int ReadAt(int32_t index, uint64_t offset, void* buffer, size_t size) override;
  [[nodiscard]] int WriteAt(int32_t index, uint64_t offset, const void* data, size_t size) override;
  [[nodiscard]] int SyncData(int32_t index) override;
  [[nodiscard]] int Size(int32_t index, uint64_t* size) override;

 private:
  platform::File* FileOf(int32_t index);

  std::array<platform::File, formats::kMostRedoGroups> files_;
};

}  // namespace trelun::storage_service
