#pragma once
// Growth of a memory file image at its allocation mark, the same for data
// and index files: a further block map page (its live and shadow halves),
// and the description of a new block in its map page. The caller holds the
// file lock, has checked the header (CheckMemoryFileHeader) and turns the
// outcomes into its own result codes.
#include <cstdint>

#include "formats/memory_file_walk.h"

namespace trelun {

enum class GrowthResult : uint8_t {
  kDone,
  kNoRoom,          // the page does not fit below the file size
  kMarkDamaged,     // the allocation mark lies below the data start
  kNoPreviousPage,  // the page before the new one is not known
};

// Writes map page `page_number` (zeroed, tagged, stamped) at the allocation
// mark, links `previous` (the page before it) to it and advances the mark
// past both halves; *page is its address.
[[nodiscard]] GrowthResult AppendMapPage(MemoryImage image, uint8_t* previous, int32_t page_number, int64_t stamp,
                                         uint8_t** page);

// Describes block `n`, which lies at `offset`, in its map page `page`: the
// entry (number, offset, next 0), the page's used entries and stamp, and
// in the header the block count and the next block number (raised past n).
// Returns the entry's offset.
int64_t RecordNewBlock(MemoryImage image, uint8_t* page, int32_t n, int64_t offset, int64_t stamp);

}  // namespace trelun
