#pragma once
// GET_LOCK, RELEASE_LOCK, IS_FREE_LOCK, IS_USED_LOCK and RELEASE_ALL_LOCKS:
// thin bodies over the server's named-lock table, answering as MySQL 5.7
// does (1, 0 or NULL; IS_USED_LOCK the holder's connection id). The calling
// session gives the table, itself as the owner and its wait services;
// without one (folding, a caller without a session) the bodies answer kNullArgument.
#include <cstdint>

#include "server/sql/functions/function_call.h"
#include "server/system/sessions/user_locks.h"

namespace trelun {

// What a session hands the lock functions. `services` serve GET_LOCK's
// wait (stop flags, kill checks, clock).
struct NamedLockAccess {
  CUserLockTable* table = nullptr;
  UserLockCaller caller;
  const LockWaitServices* services = nullptr;
};

// GET_LOCK(name, seconds): a negative or very long time-out waits without
// limit; NULL seconds waits none. A stop of the service or a kill during
// the wait is the call's code.
[[nodiscard]] int32_t GetLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ReleaseLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t IsFreeLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t IsUsedLockBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The message argument of a refused name (kUserLockWrongName,
// kUserLockOverlongName): the name as given, or NULL.
void DescribeLockNameRefusal(const ValueCell& name, CTrelunBufferPool& pool, char* message, size_t size);

[[nodiscard]] int32_t ReleaseAllLocksBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
