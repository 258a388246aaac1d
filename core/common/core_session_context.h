#pragma once
// The part of a session record that the core library works with. The
// server's session record embeds it; core code takes a pointer to it (null
// where no session is at hand).
#include "core/locks/held_lock_table.h"

namespace trelun {

struct CoreSessionContext {
  HeldLockTable locks;
};

}  // namespace trelun
