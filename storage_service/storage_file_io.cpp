/*
 * Wraps File calls, whose 0 means success, into byte counts, sizes or -1, checking first that the
 * file is open.
 */
#include "storage_service/storage_file_io.h"

#include <algorithm>

#include "platform/paths.h"

namespace trelun::storage_service {

int64_t ReadFileBytes(const platform::File& file, uint64_t offset, void* buffer, size_t count) {
  uint64_t size = 0;
  if (!file.is_open() || file.ReadSize(&size) != 0) return -1;
  // Must come before the subtraction below, which would wrap around in unsigned arithmetic. With
  // size 100, offset 90 and count 20, 10 bytes are read.
  if (offset >= size) return 0;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
  return file.ReadAt(offset, buffer, available) == 0 ? static_cast<int64_t>(available) : -1;
}

int64_t WriteFileBytes(platform::File& file, uint64_t offset, const void* data, size_t count) {
  if (!file.is_open()) return -1;
  return file.WriteAt(offset, data, count) == 0 ? static_cast<int64_t>(count) : -1;
}

int32_t FlushFileHandle(platform::File& file) { return file.is_open() && file.SyncData() == 0 ? 0 : -1; }

uint64_t GetFileHandleSize(const platform::File& file) {
  uint64_t size = 0;
  // An empty file also gives 0, so callers cannot tell it from a failure.
  return file.is_open() && file.ReadSize(&size) == 0 ? size : 0;
}

int32_t EnsureDirectoryPath(const std::string& path) {
  if (path.empty()) return 0;
  // "/a/b/c.dat" makes "/a/b"; "c.dat" and "/c.dat" have no folder to make.
  const size_t last = path.rfind('/');
  // A folder that cannot be made shows as the failure of the open that follows.
  if (last != std::string::npos && last > 0) (void)platform::MakeFolders(path.substr(0, last));
  return 1;
}

}  // namespace trelun::storage_service
