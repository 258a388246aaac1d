#pragma once
// The part of a session record that the core library works with. The
// server's session record embeds it; core code takes a pointer to it (null
// where no session is at hand).
#include <atomic>
#include <cstdint>

#include "core/locks/held_lock_table.h"
#include "core/locks/load_wait_node.h"

namespace trelun {

struct UserVariableRing;

struct CoreSessionContext {
  HeldLockTable locks;
  // The session's user variables (core/session/user_variables.h), made with
  // the session record and freed with it; null until then.
  UserVariableRing* userVariables = nullptr;
  // 1 when a cluster peer forwarded the session: variables it does not hold
  // are asked of the cluster.
  uint8_t forwarded = 0;
  // Where the session waits for a block that another process reads in.
  LoadWaitNode load_wait;
  // 0, or the slot number + 1 while the session holds the right to wait on
  // its file's shared load event; other sessions read it.
  std::atomic<uint8_t> load_wait_turn{0};
};

}  // namespace trelun
