#pragma once
// The 68-byte result-column descriptor that statements append to their
// document (and the database record of CREATE and ALTER DATABASE, which has
// the same size).
#include <cstddef>
#include <cstdint>

#include "core/session/service_bson.h"

namespace trelun {

#pragma pack(push, 1)
struct ResultColumnRecord {
  uint8_t type;
  uint8_t flag1;
  uint8_t flag2;
  uint8_t reserved3;
  char name[64];
};
#pragma pack(pop)
static_assert(offsetof(ResultColumnRecord, name) == 4);
static_assert(sizeof(ResultColumnRecord) == 68);

// Appends a zeroed record to the document's main buffer (making a 64 KiB
// main buffer first when there is none); when the main buffer is full the
// record comes from a temp section of a frozen document and `position` is
// its handle. 0, or kOutOfMemory when no room is left.
[[nodiscard]] int AllocRecord68(CServiceBson& document, uint8_t*& record, uint32_t& position);

}  // namespace trelun
