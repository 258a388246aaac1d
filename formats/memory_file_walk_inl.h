#pragma once
// The walk templates of memory_file_walk.h.
#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"

namespace trelun {

template <typename OnPage, typename OnBlock>
int32_t WalkMapPages(MemoryImage image, OnPage&& on_page, OnBlock&& on_block) {
  const int64_t data_start = LAYOUT_LOAD(image.base, MemoryFileHeader, data_start);
  int64_t page = LAYOUT_LOAD(image.base, MemoryFileHeader, first_map_page);
  // Page numbers rise by one along the list and each page takes its own
  // reserve, so the list cannot be longer than the mapping holds pages.
  const int64_t most_pages = static_cast<int64_t>(image.size) / kMapPageReserve;
  for (int32_t number = 1; page >= data_start; ++number) {
    if (number > most_pages) return kMemoryFileDamaged;
    int32_t used = 0;
    if (int32_t rc = CheckMapPage(image, page, number, &used); rc != kOk) return rc;
    on_page(number, page);
    for (int32_t index = 0; index < used; ++index) {
      MappedBlock block;
      block.entry_offset = MapEntryOffset(page, index);
      if (int32_t rc = CheckMappedBlock(image, number, index, &block); rc != kOk) return rc;
      if (block.block_number != 0) on_block(block);
    }
    page = LAYOUT_LOAD(image.base + page, BlockMapPageHead, next_page);
  }
  return kOk;
}

template <typename Visit>
int32_t WalkMapChain(MemoryImage image, int64_t head, Visit&& visit) {
  const int64_t data_start = LAYOUT_LOAD(image.base, MemoryFileHeader, data_start);
  const int64_t most_entries = MostChainEntries(image);
  int64_t entry = head;
  for (int64_t steps = 0; entry >= data_start; ++steps) {
    if (steps >= most_entries) return kMemoryFileDamaged;
    MappedBlock block;
    if (int32_t rc = CheckChainEntry(image, entry, &block); rc != kOk) return rc;
    visit(block);
    entry = LAYOUT_LOAD(image.base + entry, BlockMapEntry, next);
  }
  return kOk;
}

}  // namespace trelun
