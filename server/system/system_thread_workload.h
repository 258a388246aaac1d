#pragma once
// One minute of the workload history: 1440 records, one per minute of the
// day, read by the workload system view.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)
struct WorkloadRecord {
  int64_t start_time;          // FILETIME
  int32_t duration_ms;
  int32_t average_time;
  int32_t minimum_time;
  int32_t maximum_time;
  int32_t retrievals;
  int32_t modifications;
  int32_t cache_counter_32;    // blocks read from disk
  int32_t cache_counter_36;    // block copies pinned
  int32_t io_counter_40;       // table blocks handed over for writing
  int32_t io_counter_44;       // index blocks handed over for writing
  int32_t cache_counter_48;    // cache blocks given to a new copy
  int32_t lock_contentions;
};
#pragma pack(pop)
static_assert(sizeof(WorkloadRecord) == 56);
static_assert(offsetof(WorkloadRecord, duration_ms) == 8);
static_assert(offsetof(WorkloadRecord, retrievals) == 24);
static_assert(offsetof(WorkloadRecord, cache_counter_32) == 32);
static_assert(offsetof(WorkloadRecord, cache_counter_48) == 48);
static_assert(offsetof(WorkloadRecord, lock_contentions) == 52);

inline constexpr int32_t kWorkloadMinutes = 1440;
// FILETIME units of one minute.
inline constexpr int64_t kFileTimeMinute = 600000000;

}  // namespace trelun
