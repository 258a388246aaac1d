#pragma once
// The persistence service's file calls with its own result conventions: a
// byte count or -1, 0 or -1, a size or 0. They sit on the platform's File,
// which moves exactly the bytes asked for; these add the short read at the
// end of a file that the storage code expects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace trelun::storage_service {

// Bytes read from offset: fewer than count at the end of the file, 0 at or
// past it; -1 on failure (a file that is not open too).
int64_t ReadFileBytes(const platform::File& file, uint64_t offset, void* buffer, size_t count);
// count, or -1.
int64_t WriteFileBytes(platform::File& file, uint64_t offset, const void* data, size_t count);
// 0, or -1.
int32_t FlushFileHandle(platform::File& file);
// The size, or 0 when it cannot be read.
uint64_t GetFileHandleSize(const platform::File& file);

// Creates the folders of a path up to its last separator (the last
// component is a file name and is not created). 0 for an empty path; 1
// otherwise, also when a folder could not be made (the open that follows
// reports it).
int32_t EnsureDirectoryPath(const std::string& path);

}  // namespace trelun::storage_service
