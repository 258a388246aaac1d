#pragma once
// A table's column statistics to and from their stored form
// (statistics_record.h). Reading takes the bytes as outside input: every
// offset, count and length is checked against the data, and what a writer
// of this form cannot have made is refused whole.
#include <cstdint>
#include <span>

#include "server/catalog/dictionary/column_statistics.h"
#include "server/catalog/load/statistics_record.h"

namespace trelun {

struct ObjectInfo;

// Bytes of the stored form of `stats`.
uint32_t StatisticsDataSize(const TableStatistics& stats);

// Writes the stored form of `stats`, which belong to `table`, into `out`:
// kOk, or kOutOfBounds when `out` is smaller than StatisticsDataSize.
// A value of a type without a stored form is written as an empty slot.
[[nodiscard]] int32_t SerializeStatisticsData(const ObjectInfo& table, const TableStatistics& stats,
                                              std::span<uint8_t> out);

// The head of stored data: false when the data is shorter than a head.
bool ReadStatisticsHead(std::span<const uint8_t> data, StatisticsDataHead* head);

// The statistics of `table` read back from `data`, with `record_id` as
// their record: kOk with *out (the caller's, FreeTableStatistics); 15
// (kBlockDataStructSizeMismatch) with *out null for data that lies outside
// itself or does not fit the table's columns; kOutOfMemory.
[[nodiscard]] int32_t ReadStatisticsData(const ObjectInfo& table, std::span<const uint8_t> data, uint64_t record_id,
                                         TableStatistics** out);

// Whether two records hold the same statistics, value by value.
bool SameStatistics(const TableStatistics& a, const TableStatistics& b);

}  // namespace trelun
