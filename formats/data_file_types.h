#pragma once
// The kinds of data file both services know (a file record's type byte, the
// persistence service's entry of a file) and the results the persistence
// service writes back into a file record's command byte.
#include <cstdint>

namespace trelun::formats {

enum class DataFileType : uint8_t {
  kSystemFile = 1,
  kMemoryDataFile = 2,
  kMemoryBTreeIndexFile = 3,
  kMemoryHashIndexFile = 4,
  kLoadedLikeMemoryFile = 5,
  kCachedTableDataFile = 10,
  kCachedIndexFile = 11,
};

// Files whose blocks live in the block cache; every other type is held whole
// in a shared region.
inline constexpr bool IsCachedFileType(DataFileType type) {
  return type == DataFileType::kCachedTableDataFile || type == DataFileType::kCachedIndexFile;
}

// A file command's outcome in the record's command byte (0 = done).
enum class FileCommandResult : uint8_t {
  kDone = 0,
  kNoMemoryForEntry = 247,
  kSystemFileAddRefused = 248,
  kResizeFailed = 249,
  kMoveFailed = 250,
  kFileNotFound = 251,
  kAddFailed = 252,
  kDuplicateMappingName = 253,
  kDuplicatePath = 254,
  kDuplicateFileNumber = 255,
};

}  // namespace trelun::formats
