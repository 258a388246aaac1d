#pragma once
// The session behind a block context, as a data file's lock guards and its
// allocation bounds see it.
#include <cstdint>

#include "server/storage/blocks/block_context.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {

// The session's lock record, or null (a context without a session).
inline CoreSessionContext* CoreOfContext(const BlockContext& context) {
  const CExecuteContext* exec = context.exec();
  return exec != nullptr && exec->session != nullptr ? exec->session->core : nullptr;
}

// The session's copy of the visibility horizon: blocks changed before it
// are seen by nobody in their old state.
inline int64_t HorizonOfContext(const BlockContext& context) {
  const CExecuteContext* exec = context.exec();
  return exec != nullptr && exec->session != nullptr ? exec->session->snapshot.horizon : 0;
}

}  // namespace trelun
