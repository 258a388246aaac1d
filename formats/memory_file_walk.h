#pragma once
// Checked walks over a memory data file image. The numbers of a stored
// image are trusted nowhere: the header's geometry must fit the mapping,
// pages and blocks must lie inside it at or above the data start, page
// numbers must follow each other, and every chain walk is bounded, so a
// damaged image gives kMapMemoryFileAddressFailed instead of a stray read.
#include <cstddef>
#include <cstdint>

#include "formats/memory_file_image.h"

namespace trelun {

struct MemoryImage {
  uint8_t* base = nullptr;
  size_t size = 0;
};

// A header that was never initialised (first map page 0) only needs room
// for its directory; an initialised one must carry the fixed geometry,
// a data start that matches its capacity, and marks inside the mapping.
// The directory's geometry is the file type's: an index file's when the
// image carries its tag (or `file_type` says so), else the data file's.
[[nodiscard]] int32_t CheckMemoryFileHeader(MemoryImage image);
[[nodiscard]] int32_t CheckMemoryFileHeader(MemoryImage image, uint8_t file_type);
// kMemoryBTreeFileType for an image tagged "QKBF", kMemoryHashFileType for
// "QKHF", else kMemoryDataFileType.
uint8_t ImageFileType(MemoryImage image);

// One block of a map page, as the page describes it.
struct MappedBlock {
  int32_t block_number = 0;
  int64_t block_offset = 0;
  int64_t entry_offset = 0;
};

// Calls on_page(page_number, page_offset) for every map page in list order
// and on_block(MappedBlock) for every used entry with a block, after
// checking both. Stops at the first damage with 6. The header must have
// passed CheckMemoryFileHeader and be initialised.
template <typename OnPage, typename OnBlock>
[[nodiscard]] int32_t WalkMapPages(MemoryImage image, OnPage&& on_page, OnBlock&& on_block);

// Calls visit(MappedBlock) for each entry of the chain that starts at the
// map entry `head`; 6 when an entry lies outside the map pages' entry
// areas or the chain is longer than the file has blocks (a loop).
template <typename Visit>
[[nodiscard]] int32_t WalkMapChain(MemoryImage image, int64_t head, Visit&& visit);

// How many entries a chain of the image can hold at most: every block on
// it is a different block, and no more blocks fit between the data start
// and the allocation mark than block headers (the header's numbering alone
// may be damaged). Walks that find more have met a loop.
int64_t MostChainEntries(MemoryImage image);

// Used internally by the walks; exposed for the fuzz target and tests.
[[nodiscard]] int32_t CheckMapPage(MemoryImage image, int64_t page_offset, int32_t expected_number,
                                   int32_t* used_entries);
[[nodiscard]] int32_t CheckMappedBlock(MemoryImage image, int32_t page_number, int32_t index,
                                       MappedBlock* block);
[[nodiscard]] int32_t CheckChainEntry(MemoryImage image, int64_t entry_offset, MappedBlock* block);

}  // namespace trelun

#include "formats/memory_file_walk_inl.h"
