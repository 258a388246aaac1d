#pragma once
// Compaction of one record block after deletions or rewrites. Kinds with
// fixed records only lose their deleted records, the rest moving down. Kinds
// with variable data are rebuilt in a work buffer: the live records in their
// order, each followed in the variable area by its data merged into one
// piece; the block is left alone, unstamped, when that would win 2048 bytes
// or less, unless forced. Files, users, privileges, databases and checks are
// never compacted.
#include <cstdint>
#include <span>

#include "formats/system_file_image.h"

namespace trelun {

// The work buffer compaction of a variable kind needs.
inline constexpr int32_t kCompactionWorkSize = kSystemBlockSize;
// Compaction that would win no more than this is skipped unless forced.
inline constexpr int32_t kCompactionLeastGain = 2048;

// 0 when the block was compacted or left as it is (its OBJECTID is not
// `kind`, its kind is never compacted, or the gain is too small); 3 when a
// variable kind's `work` is smaller than kCompactionWorkSize; 15 when the
// block head or a record's pieces are damaged, the block then unchanged.
// A slot record whose first piece claims an allocation outside 1 to 0x40000
// or smaller than its head and data is dropped.
[[nodiscard]] int32_t CompactSystemBlock(const SystemFileImage& image, uint8_t* block, OBJECTID kind,
                                         int64_t timestamp, bool force, std::span<uint8_t> work);

}  // namespace trelun
