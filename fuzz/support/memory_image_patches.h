#pragma once
// The damage the memory file targets apply to a built image: patches of 4
// bytes each, a region byte (0 header, 1 first map page head, 2 map
// entries, 3 and up the image's blocks 1 to `blocks`), an offset byte
// within the region, and a 16-bit little-endian value stored there.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/tests/support/memory_image_builder.h"

namespace trelun::fuzz {

inline int64_t PatchRegionStart(const formats::testing::TestMemoryImage& image, uint8_t region, int32_t blocks) {
  const int32_t regions = 3 + blocks;
  switch (region % regions) {
    case 0: return 0;
    case 1: return image.PageOffset(1);
    case 2: return image.EntryOffset(1);
    default: return image.BlockOffset(region % regions - 2);
  }
}

// Copies `pristine` to `work` and applies every whole patch of the input.
inline void ApplyPatches(const formats::testing::TestMemoryImage& pristine, int32_t blocks, uint8_t* work,
                         const uint8_t* data, size_t size) {
  std::memcpy(work, pristine.base(), pristine.size());
  for (; size >= 4; data += 4, size -= 4) {
    std::memcpy(work + PatchRegionStart(pristine, data[0], blocks) + data[1], data + 2, 2);
  }
}

}  // namespace trelun::fuzz
