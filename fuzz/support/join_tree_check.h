#pragma once
// Checks that every node of a FROM list's join tree lies inside the arena
// and is a leaf or a join.
#include <cstdint>
#include <vector>

#include "core/session/from_records.h"
#include "core/session/service_bson.h"
#include "server/sql/front/expression_steps.h"
#include "support/fuzz_check.h"

namespace trelun::fuzz {

inline void CheckJoinTree(CServiceBson& arena, uint32_t root) {
  std::vector<uint32_t> pending{root};
  size_t visits = 0;
  while (!pending.empty() && ++visits < 100000) {
    const uint8_t* place = RecordAddress(arena, pending.back());
    pending.pop_back();
    FUZZ_CHECK(place != nullptr);
    const JoinNode n = LoadRecord<JoinNode>(place);
    FUZZ_CHECK(n.kind == kJoinNodeLeaf || n.kind == kJoinNodeJoin);
    if (n.kind == kJoinNodeJoin) pending.insert(pending.end(), {n.left, n.right});
  }
}

}  // namespace trelun::fuzz
