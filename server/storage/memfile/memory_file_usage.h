#pragma once
// The usage figures of a memory file image (data or index file): its size,
// and as free what lies beyond the allocation mark plus every block on the
// recycle chain. The caller holds the file lock.
#include <cstdint>

#include "formats/memory_file_walk.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

// 0 with the figures; 6 (figures zero) for a damaged recycle chain.
[[nodiscard]] int32_t MeasureFileUsage(MemoryImage image, FileUsage* usage);

}  // namespace trelun
