#pragma once
// Index access records written by hand, as an access plan leaves them, for
// tests that also see the tree's headers (both name a backward scan).
#include <cstdint>
#include <vector>

#include "core/session/service_bson.h"
#include "core/values/cell/value_cell.h"

namespace trelun::testing {

struct TestKeyPart {
  uint8_t code = 20;
  ValueCell low{};
  ValueCell high{};
  uint32_t low_expression = 0;
  uint8_t value_type = 1;  // INT
  bool empty = false;
};

inline constexpr uint8_t kRecordBackward = 1;

// A record of `parts` on key column 1 of index `index_id`, chained before
// `next`: its handle, 0 when the arena has no room.
uint32_t WriteAccessRecord(CServiceBson& arena, int32_t index_id, const std::vector<TestKeyPart>& parts,
                           uint8_t flags = 0, uint32_t next = 0);

}  // namespace trelun::testing
