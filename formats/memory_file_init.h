#pragma once
// The first setting-up of a memory data file image that was never
// initialised (first map page 0): the default directory capacity when none
// is given, the first map page at the data start, and the header's fixed
// geometry and marks.
#include <cstdint>

#include "formats/memory_file_walk.h"

namespace trelun {

// Writes the first map page (page 1, stamped `stamp`) and the header.
// The image must have passed CheckMemoryFileHeader. A file size of 0 (a
// mapping created zero-filled) becomes the mapping's size.
// The tag, type byte and directory geometry are `file_type`'s (a data or a
// B-tree index file).
void InitMemoryFileImage(MemoryImage image, int64_t stamp, uint8_t file_type = kMemoryDataFileType);

}  // namespace trelun
