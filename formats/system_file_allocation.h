#pragma once
// The allocation rule of the system file: find a block of a kind with more
// free space than a write needs, retiring nearly full blocks to the kind's
// full chain on the way, or take a reusable block, or append a new block at
// the file's next free position. The caller holds the system file's lock,
// enters a new block in its block map, adds its record and stamps it.
#include <cstdint>

#include "formats/system_file_image.h"

namespace trelun {

// The largest write a block takes.
inline constexpr int32_t kLargestSystemWrite = 0x38000;
// A block with less free space than this leaves the free-space chain when
// it cannot take a write; kinds with large or variable records need more.
inline constexpr int32_t kSmallestKeptRoom = 2048;
inline constexpr int32_t kSmallestKeptRoomLarge = 32768;

// 0 with *block a block of `kind` whose free space is greater than `bytes`
// (null for a kind outside 1 to 99, nothing changed). 17 for bytes outside
// 1 to 0x38000; 20 when the kind's OBJECTMAP entry carries another OBJECTID;
// 21 when the reusable block is not 0x40000 bytes; 11 when the file has no
// room for another block or the map block is full; 4 without an image or
// with a damaged map or chain, 15 or 20 for a damaged block on the chain.
[[nodiscard]] int32_t AllocateSystemBlock(const SystemFileImage& image, OBJECTID kind, int32_t bytes,
                                          int64_t timestamp, SystemBlockRef* block);

}  // namespace trelun
