#pragma once
// The per-index cache of the optimizer's row estimates: 4096 entries of E
// bytes, hung on the index descriptor on the first store and kept while it
// lives. An entry holds the two estimates, the stamp it was stored under
// and the access path's conditions (the first 16 bytes of a text, ASCII
// case folded, so paths differing only there share it). An entry is
// trusted for 3000 s of stamp time; a lookup up to 6000 s after the store
// re-stamps it and searches again, later ones search without re-stamping.
//
// Readers take no lock: each entry has a sequence word, odd while a writer
// changes it; a reader copies the entry and uses the copy only when the
// word was even and unchanged around the copy. Writers claim the word, so
// a writer that finds the entry claimed or restamped since its lookup
// leaves it.
#include <cstdint>

#include "server/storage/btree/key_conditions.h"

namespace trelun {

struct IndexInfo;

#pragma pack(push, 1)
struct KeyEstimateEntryHead {
  uint32_t first_estimate;   // clamped to 0x7FFFFFFF
  uint32_t second_estimate;
  int64_t stamp;             // the storing stamp + 1; 0 never used
};
struct KeyEstimateRecord {
  uint8_t type;
  uint8_t kind;
  uint8_t length1;
  uint8_t length2;
  uint8_t value1[16];
  uint8_t value2[16];
};
#pragma pack(pop)
static_assert(sizeof(KeyEstimateEntryHead) == 16);
static_assert(sizeof(KeyEstimateRecord) == 36);

inline constexpr int32_t kKeyEstimateEntries = 4096;
inline constexpr int64_t kEstimateFreshStamps = 960000000000;     // 3000 s
inline constexpr int64_t kEstimateRefreshStamps = 1920000000000;  // 6000 s

// Bytes of one entry for an index of `key_columns` columns (the row's
// DataID not counted).
inline int32_t KeyEstimateEntrySize(int32_t key_columns) {
  return key_columns <= 1 ? 56 : 16 + 36 * key_columns;
}

enum class EstimateLookup : uint8_t {
  kHit,          // the estimates are the cached ones
  kMiss,         // search, then store with the stamp given
  kNotUsable,    // a condition the index cannot serve: estimates 0 and 0
  kNotCachable,  // search, store nothing
};

struct EstimateAnswer {
  int64_t first = 0;
  int64_t second = 0;
  int64_t stamp = 0;  // for the store after a miss
};

// Looks the path up for a caller whose transaction stamp is `now`.
EstimateLookup LookupKeyEstimate(IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable,
                                 int64_t now, EstimateAnswer* answer);
// Stores the estimates of a miss: 0; 3 without memory for the cache; 25
// for conditions that are not cacheable. Nothing is stored when the entry
// changed since the lookup that gave `expected_stamp`.
[[nodiscard]] int32_t StoreKeyEstimate(IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable,
                                       int64_t now, int64_t expected_stamp, int64_t first, int64_t second);
// The bytes of entry `slot` (tests), null before the first store.
const uint8_t* KeyEstimateEntry(const IndexInfo* index, int32_t slot);
// The slot the conditions hash to, -1 when they are not cacheable.
int32_t KeyEstimateSlot(const IndexInfo* index, const KeyConditionList& conditions, uint32_t not_usable);

}  // namespace trelun
