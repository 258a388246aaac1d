#pragma once
// A session's place among the waiters of one pending block load. The node
// lives in the session record; the load map of a file links and unlinks it
// under its own lock and sets the event when the load it waits for ends.
#include <cstdint>

#include "platform/event.h"

namespace trelun {

struct LoadWaitNode {
  platform::Event* event = nullptr;  // the session's auto-reset wake event
  LoadWaitNode* next = nullptr;      // next waiter of the same slot
  int32_t session_id = 0;
  // The slot whose waiters hold the node, -1 when none (the map's lock).
  int32_t linked_slot = -1;
};

}  // namespace trelun
