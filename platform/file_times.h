#pragma once
// Times of files as file times (100-ns ticks since 1601 UTC, see clock.h).
#include <cstdint>
#include <string>

namespace trelun::platform {

// When the file was created (statx birth time), or its last modification
// where the file system keeps no birth time. False with errno set when the
// file cannot be examined.
bool ReadFileCreationTime(const std::string& path, uint64_t* file_time);
bool ReadFileModificationTime(const std::string& path, uint64_t* file_time);

}  // namespace trelun::platform
