#pragma once
// Where a commit waiting for the redo durable count sleeps: in one of 32
// lanes by where its record ends, so that a publish wakes only the commits
// whose records it may have made durable, not every waiter. A lane spans
// 4 KiB of the count; ends 128 KiB apart share one (such a waiter wakes,
// finds its record not yet durable and sleeps again).
#include <cstdint>

namespace trelun::formats {

inline constexpr uint32_t kDurableLaneShift = 12;
inline constexpr uint32_t kDurableLanes = 32;
inline constexpr uint32_t kEveryDurableLane = 0xFFFFFFFFu;

// The lane bit of a waiter whose record ends at `end` (a count of the
// persistence service).
constexpr uint32_t DurableLaneOf(uint64_t end) {
  return 1u << static_cast<uint32_t>((end >> kDurableLaneShift) % kDurableLanes);
}

// The lanes of every end that a count rising from `from` to `to` makes
// durable (from < end <= to); every lane when the count did not rise (a
// new run of the persistence service counts afresh) or rose across all.
constexpr uint32_t DurableLanesBetween(uint64_t from, uint64_t to) {
  if (to <= from) return kEveryDurableLane;
  const uint64_t first = (from + 1) >> kDurableLaneShift;
  const uint64_t last = to >> kDurableLaneShift;
  if (last - first + 1 >= kDurableLanes) return kEveryDurableLane;
  uint32_t lanes = 0;
  for (uint64_t lane = first; lane <= last; ++lane) lanes |= 1u << static_cast<uint32_t>(lane % kDurableLanes);
  return lanes;
}

}  // namespace trelun::formats
