#pragma once
// The one test both services apply to a block read from a cached file: the
// bytes must be the block its Map entry describes. A mismatch means the
// Map and the data disagree, and the load has failed.
#include <cstddef>
#include <cstdint>

#include "formats/cached_file.h"

namespace trelun::formats {

// True when the block carries the block tag and the entry's block number,
// the file's number and the entry's size, and all of its bytes are there
// (available covers the entry's size).
bool BlockMatchesMapEntry(const std::byte* block, size_t available, const MapEntry& entry, uint8_t file_number);

}  // namespace trelun::formats
