#pragma once
// The deadlock check a waiting session runs: it follows the waits-for ids
// from session to session; a chain that comes back to the session is a
// cycle. The cycle must be seen on three walks in a row, 32 ms apart, and
// then the chosen victim is marked so that its own wait ends with
// kDeadlock: a session outside an explicit transaction before one inside,
// then the younger transaction (larger stamp), the earlier on a tie.
#include <cstdint>

#include "server/system/sessions/lock_wait_services.h"

namespace trelun {

inline constexpr int kDeadlockWalks = 3;
inline constexpr uint32_t kDeadlockWalkGapMs = 32;

// One walk from `start`: the victim candidate of a cycle through it, or
// null when there is none. A chain that meets a session twice without
// coming back to `start` ends the walk.
SessionInfo* FindDeadlockVictim(CSessionManage& table, const SessionInfo& start);

// The check: true when a victim was marked (and logged).
bool CheckDeadlock(SessionInfo& session, const LockWaitServices& services);

}  // namespace trelun
