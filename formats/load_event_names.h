#pragma once
// The names of a cached file's two load events: the server sets the
// cache-load event after posting a request, the persistence service sets
// the storage-load event after answering one. The file number follows as
// two upper-case hexadecimal digits.
#include <cstdint>
#include <string>

namespace trelun::formats {

inline constexpr const char* kStorageLoadEventPrefix = "Global\\StorageLoadEvent";
inline constexpr const char* kCacheLoadEventPrefix = "Global\\CacheLoadEvent";

inline std::string LoadEventName(const char* prefix, uint8_t file_number) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string name(prefix);
  name += kDigits[file_number >> 4];
  name += kDigits[file_number & 0xF];
  return name;
}

}  // namespace trelun::formats
