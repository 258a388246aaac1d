/*
 * Counts how many chains hold each block that a memory data file's map pages describe. The map
 * pages are walked first to build a table keyed by entry offset, then the directory's chains and
 * the recycle chain mark the entries they meet. Sum finally sorts the entries into unheld, shared,
 * recycled and held. The first failing walk ends the count, and its code is returned.
 */
#include "formats/memory_block_holders.h"

#include <map>

#include "formats/layout_field.h"
#include "formats/memory_file_results.h"

namespace trelun {
namespace {

// How often each mapped block's entry was met on a chain, by entry offset.
struct EntryUse {
  int32_t block_number = 0;
  int32_t chains = 0;
  bool recycled = false;
};
using EntryUses = std::map<int64_t, EntryUse>;

// Counts one walk of a chain into `uses`; a chain entry the map pages do
// not describe is damage.
int32_t CountChain(MemoryImage image, int64_t head, bool recycle, EntryUses& uses) {
  // The visitor returns nothing and so cannot report a missing entry itself; the flag carries it
  // out, and a failure of the walk takes precedence.
  bool unmapped = false;
  const int32_t rc = WalkMapChain(image, head, [&](const MappedBlock& block) {
    auto found = uses.find(block.entry_offset);
    if (found == uses.end()) {
      unmapped = true;
      return;
    }
    ++found->second.chains;
    found->second.recycled = found->second.recycled || recycle;
  });
  if (rc != kOk) return rc;
  return unmapped ? kMemoryFileDamaged : kOk;
}

int32_t CountDirectoryChains(MemoryImage image, EntryUses& uses) {
  const int32_t capacity = LAYOUT_LOAD(image.base, MemoryFileHeader, directory_capacity);
  const int64_t data_start = LAYOUT_LOAD(image.base, MemoryFileHeader, data_start);
  // The capacity is read from the image, so the second test also stops the loop at an entry that
  // would reach past data_start.
  for (int32_t index = 0; index < capacity && DirectoryEntryOffset(index + 1) <= data_start; ++index) {
    const uint8_t* entry = image.base + DirectoryEntryOffset(index);
    if (LAYOUT_LOAD(entry, ObjectDirectoryEntry, object_id) == 0) continue;
    // Both chains are counted, so a block that sits on the full and the empty chain ends up as
    // shared.
    for (const int64_t head : {LAYOUT_LOAD(entry, ObjectDirectoryEntry, full_chain),
                               LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain)}) {
      if (int32_t rc = CountChain(image, head, false, uses); rc != kOk) return rc;
    }
  }
  return kOk;
}

void Sum(const EntryUses& uses, BlockHolders* holders) {
  for (const auto& [entry, use] : uses) {
    ++holders->mapped;
    if (use.chains == 0) {
      ++holders->unheld;
      // Zero stands for none found yet. The map is ordered by entry offset, not block number, so
      // the smallest is searched for: blocks 9 and then 4 leave 4.
      if (holders->first_unheld == 0 || use.block_number < holders->first_unheld) {
        holders->first_unheld = use.block_number;
      }
    } else if (use.chains > 1) {
      // Sharing is tested before recycling, so a block on both an object's chain and the recycle
      // chain counts as shared only. Each entry lands in exactly one class, and the four add up to
      // mapped.
      ++holders->shared;
      if (holders->first_shared == 0 || use.block_number < holders->first_shared) {
        holders->first_shared = use.block_number;
      }
    } else if (use.recycled) {
      ++holders->recycled;
    } else {
      ++holders->held;
    }
  }
}

}  // namespace

// The result is cleared first and filled only at the end, so a failure leaves zeros and no partial
// counts. A file without map pages succeeds with zeros.
int32_t CountBlockHolders(MemoryImage image, BlockHolders* holders) {
  *holders = BlockHolders{};
  if (int32_t rc = CheckMemoryFileHeader(image, kMemoryDataFileType); rc != kOk) return rc;
  if (LAYOUT_LOAD(image.base, MemoryFileHeader, first_map_page) == 0) return kOk;
  EntryUses uses;
  // This walk has to come before the chains, because CountChain reports an entry missing from uses
  // as damage.
  if (int32_t rc = WalkMapPages(
          image, [](int32_t, int64_t) {},
          [&](const MappedBlock& block) { uses[block.entry_offset] = EntryUse{block.block_number, 0, false}; });
      rc != kOk) {
    return rc;
  }
  if (int32_t rc = CountDirectoryChains(image, uses); rc != kOk) return rc;
  if (int32_t rc = CountChain(image, LAYOUT_LOAD(image.base, MemoryFileHeader, recycle_chain_head), true, uses);
      rc != kOk) {
    return rc;
  }
  BlockHolders counted;
  Sum(uses, &counted);
  *holders = counted;
  return kOk;
}

}  // namespace trelun
