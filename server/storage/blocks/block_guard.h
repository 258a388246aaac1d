#pragma once
// The table-lock guard of a block operation: the object manager's lock
// pair, taken for the short change of a block's free-space or lock fields.
// Without an object manager nothing is taken.
#include <optional>

#include "core/locks/session_lock_guard.h"
#include "server/storage/blocks/block_context.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

class TableGuard {
 public:
  explicit TableGuard(BlockContext& context) {
    if (context.manager == nullptr) return;
    SessionTransaction* session = context.exec() != nullptr ? context.exec()->session : nullptr;
    guard_.emplace(context.manager->GetObjectLock(), session != nullptr ? session->core : nullptr);
  }

 private:
  std::optional<CSessionCriticalPtr> guard_;
};

}  // namespace trelun
