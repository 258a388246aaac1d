#pragma once
// Copies the changed blocks of a cached file's header chain (header,
// extension headers, Map blocks) into copy slots and lists them as flush
// records for the writer. The caller holds the file's lock; it keeps the
// stamp and cursor between calls of one collection and writes the header's
// handed-over stamp only when the cursor came back 0.
//
// A collection that runs out of copy slots stops with a non-zero cursor and
// the blocks not yet copied still changed; the next call starts again at
// the head of the chain and skips the Map blocks it already handed over.
#include <cstddef>
#include <cstdint>

#include "formats/cache_region_view.h"
#include "formats/flush_record.h"
#include "server/storage/cache/flush_slots.h"

namespace trelun {

struct HeaderCollection {
  int64_t stamp = 0;   // the header's change stamp at the snapshot
  int64_t cursor = 0;  // next chain block to look at; 0 = collection done
};

// Where a collection puts its snapshots and records.
struct SnapshotTarget {
  FlushSlots* slots = nullptr;
  formats::FlushRecord* records = nullptr;  // zeroed by the caller
  int32_t capacity = 0;
  int64_t byte_budget = 4194304;
};

// The collection of one file's header chain (the header at `header`, a
// cache block of `region`): 0, or kHeaderChainDamaged when the walk met a
// block with a wrong tag, sequence or number (logged; the records taken so
// far are still listed, the cursor is left non-zero). The records end at
// the first of size 0. A null header (the region has no such block) has
// nothing to collect.
[[nodiscard]] int32_t BackupFileMap(const formats::CacheRegionView& region, std::byte* header,
                                    const SnapshotTarget& target, HeaderCollection* state);

}  // namespace trelun
