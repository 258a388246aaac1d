#pragma once
// The fields of a cached file's header block checked, when the file is
// opened, against what the file itself says: its size on disk, the fixed
// sizes of its blocks and the Map blocks that describe where every block
// lies and which numbers were handed out. A header that disagrees (a
// NextBlockNumber at or below a number the Map holds would hand out a block
// another table owns; a UsedEnd inside the blocks already placed would
// write a new block over them) is refused, naming the field, before
// anything trusts it.
#include <cstddef>
#include <cstdint>

#include "formats/cached_file.h"

namespace trelun::formats {

// What the Map blocks of a file hold, gathered block by block.
struct CachedMapFacts {
  // The file's size on disk: an entry that names a place past it is the
  // Map's fault (the block checks find it), not a place taken.
  int64_t file_size = 0;
  uint32_t highest_block_number = 0;  // of every entry handed out, in use or free
  int64_t furthest_end = 0;           // the end of the furthest block an entry or a Map block takes
  int64_t map_blocks = 0;
};

// Adds one Map block (a whole unit) found at `position` in the file.
void AddMapBlockFacts(const std::byte* map, int64_t position, CachedMapFacts* facts);

// The field a header was refused for, its value and what it disagrees with.
struct CachedHeaderRefusal {
  const char* field = nullptr;
  int64_t value = 0;
  int64_t bound = 0;
};

// Whether the header block (a whole unit) of a file of `kind` and
// `file_size` bytes on disk agrees with itself and with `maps`; false with
// `refusal` naming the first field that does not.
[[nodiscard]] bool CheckCachedFileHeader(const std::byte* header, const CachedFileKind& kind, int64_t file_size,
                                         const CachedMapFacts& maps, CachedHeaderRefusal* refusal);

// A kill can leave the header's counters behind the Map: the Map block that
// names a new block may reach the disk before the header that counts it.
// Raises UsedEnd to the end of the furthest placed block and
// NextBlockNumber above the highest number the Map holds, so nothing is
// placed over a block or numbered twice; true when a counter moved.
bool RaiseLaggingCounters(std::byte* header, const CachedMapFacts& maps);

}  // namespace trelun::formats
