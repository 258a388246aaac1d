/*
 * Picks a block of the recycle chain for reuse and takes it off in a second step.
 * ChooseRecycledBlock only reads the chain and returns the entry with its predecessor;
 * UnlinkRecycled needs both to close the gap. The chain must not change between the two calls, or
 * the predecessor may no longer point at the chosen entry.
 */
#include "formats/memory_file_recycle.h"

#include "formats/layout_field.h"
#include "formats/row_block.h"

namespace trelun {

namespace {

// One scan for exactly `size`; *smallest_larger (when given) is the
// smallest larger size seen before the scan stopped.
int32_t ScanFor(MemoryImage image, int32_t size, int64_t horizon, RecycledChoice* choice,
                int32_t* smallest_larger) {
  const int64_t data_start = LAYOUT_LOAD(image.base, MemoryFileHeader, data_start);
  const int64_t most = MostChainEntries(image);
  int64_t previous = 0;
  int64_t entry = LAYOUT_LOAD(image.base, MemoryFileHeader, recycle_chain_head);
  for (int64_t steps = 0; entry >= data_start; ++steps) {
    MappedBlock block;
    // The step limit ends the walk on a chain that loops back on itself.
    if (steps >= most || CheckChainEntry(image, entry, &block) != kOk) return kMemoryFileDamaged;
    const uint8_t* header = image.base + block.block_offset;
    if (LAYOUT_LOAD(header, BlockHeader, ChangeStamp) >= horizon) return kOk;
    const int32_t block_size = LAYOUT_LOAD(header, BlockHeader, BlockSize);
    if (block_size == size) {
      *choice = RecycledChoice{entry, previous, block.block_number, block_size};
      return kOk;
    }
    // For a request of 8192, blocks of 32768, 16384 and 65536 leave 16384 here.
    if (smallest_larger != nullptr && block_size > size && (*smallest_larger == 0 || block_size < *smallest_larger)) {
      *smallest_larger = block_size;
    }
    previous = entry;
    entry = LAYOUT_LOAD(image.base + entry, BlockMapEntry, next);
  }
  return kOk;
}

}  // namespace

int32_t ChooseRecycledBlock(MemoryImage image, int32_t size, int64_t horizon, bool larger, RecycledChoice* choice) {
  *choice = RecycledChoice{};
  int32_t smallest_larger = 0;
  if (int32_t rc = ScanFor(image, size, horizon, choice, larger ? &smallest_larger : nullptr); rc != kOk) return rc;
  if (choice->entry != 0 || smallest_larger == 0) return kOk;
  // The second scan meets the noted size again before the stop, as chain and horizon are the same,
  // and this time records its entry and predecessor.
  return ScanFor(image, smallest_larger, horizon, choice, nullptr);
}

void UnlinkRecycled(MemoryImage image, const RecycledChoice& choice) {
  const int64_t next = LAYOUT_LOAD(image.base + choice.entry, BlockMapEntry, next);
  if (choice.previous == 0) {
    LAYOUT_STORE(image.base, MemoryFileHeader, recycle_chain_head, next);
  } else {
    LAYOUT_STORE(image.base + choice.previous, BlockMapEntry, next, next);
  }
  // A leftover link would drag the rest of the recycle chain onto whatever chain takes this entry
  // next.
  LAYOUT_STORE(image.base + choice.entry, BlockMapEntry, next, int64_t{0});
}

}  // namespace trelun
