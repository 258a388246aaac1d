#pragma once
// A system file for the cache stamp writers: its header image in memory
// and the file on disk (its size, a hole), read back byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/system_file.h"
#include "platform/file.h"
#include "storage_service/cache_stamps.h"
#include "storage_service/tests/support/cached_file_image.h"

namespace trelun::storage_service::testing {

struct SystemFileOnDisk {
  explicit SystemFileOnDisk(const std::string& folder) : path(folder + "/System.dbf") {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(path, image.size());
    EXPECT_EQ(file.Open(path, platform::FileAccess::kReadWrite), 0);
  }
  CacheStampTargets Targets() {
    CacheStampTargets targets;
    targets.header = SystemFileImage(image.data(), image.size());
    targets.system_file = &file;
    targets.path = path;
    targets.module_lock = &module_lock;
    return targets;
  }
  std::vector<std::byte> OnDisk(int64_t offset, int64_t size) const { return ReadFileBytes(path, offset, size); }
  int64_t StampOnDisk(int64_t offset) const {
    int64_t value = 0;
    const auto bytes = OnDisk(offset, 8);
    std::memcpy(&value, bytes.data(), 8);
    return value;
  }
  uint16_t CountOnDisk(int64_t offset) const {
    uint16_t value = 0;
    const auto bytes = OnDisk(offset, 2);
    std::memcpy(&value, bytes.data(), 2);
    return value;
  }
  SystemFileHeader* header() { return reinterpret_cast<SystemFileHeader*>(image.data()); }
  // A field of the header in memory (packed: read by copy).
  template <typename T>
  T InMemory(size_t offset) const {
    T value{};
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
  }

  std::string path;
  std::vector<uint8_t> image = std::vector<uint8_t>(static_cast<size_t>(kSystemFirstBlockOffset));
  platform::File file;
  LockPair module_lock;
};

}  // namespace trelun::storage_service::testing
