#pragma once
// The fixed share of a table's rows that a comparison selects when its
// column has no statistics.
#include <cstdint>

namespace trelun {

struct ObjectInfo;

// Comparison codes of conditions beyond the key-condition kinds
// (server/storage/btree/key_conditions.h holds =, ranges, IS [NOT] NULL).
inline constexpr uint8_t kSelectIn = 8;
inline constexpr uint8_t kSelectNotIn = 9;
inline constexpr uint8_t kSelectNotLike = 16;
inline constexpr uint8_t kSelectExists = 10;
inline constexpr uint8_t kSelectNotExists = 11;
inline constexpr uint8_t kSelectNullSafeEqual = 19;
inline constexpr uint8_t kSelectAlwaysTrue = 36;
inline constexpr uint8_t kSelectAlwaysFalse = 37;

// A table without row counter (or no table) counts as this many rows.
inline constexpr uint64_t kRowsWithoutCounter = 10000;

// The table's rows for estimates: its row count (at least 1), or
// kRowsWithoutCounter.
uint64_t TableRowsOrDefault(const ObjectInfo* table);

// `in_list_length` counts the items of an IN list. Finite, in [0, 1].
double DefaultSelectivity(uint8_t comparison, const ObjectInfo* table, int32_t in_list_length);

}  // namespace trelun
