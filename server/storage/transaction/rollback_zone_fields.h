#pragma once
// What the files of the rollback zone share inside the server: the ways to
// a header field and an image field, and the limits every walk keeps.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/log/message_code.h"
#include "core/messages/log_entry.h"
#include "formats/rollback_zone.h"

namespace trelun {

struct CExecuteContext;

namespace rollback {

inline constexpr int32_t kTryAnotherWay = -3;
inline constexpr int32_t kLocateTries = 3;
inline constexpr uint32_t kClearMargin = 512;
inline constexpr uint64_t kLeastSpill = 0x800000;
inline constexpr uint32_t kSpillChunk = 1u << 20;
// More images than a chain of one row can hold in any zone: the walk of a
// damaged chain ends.
inline constexpr int32_t kLongestChain = 1 << 22;

inline uint32_t TagValue(const char (&tag)[4]) {
  uint32_t value;
  std::memcpy(&value, tag, 4);
  return value;
}

// The horizon copy of the context's session (0 without one).
int64_t Horizon(const CExecuteContext& context);

void LogOverwritten(const char* name, LogEntry entry, int64_t query_stamp, int64_t id);

}  // namespace rollback
}  // namespace trelun

// Inside members of CRollbackZoneManage only.
#define ZONE_FIELD(member) (zone_ + offsetof(RollbackZoneHeader, member))
#define IMAGE_FIELD(offset, member) (zone_ + (offset) + offsetof(RollbackImageHead, member))
