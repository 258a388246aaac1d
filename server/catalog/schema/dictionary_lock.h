#pragma once
// The dictionary lock a schema statement holds for its whole change: one
// statement at a time changes the dictionary and its records. Waiting is
// bounded; the lock is recorded with the session and released on every
// path by the guard's end.
#include <optional>

#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"
#include "core/locks/session_lock_guard.h"
#include "server/catalog/schema/create_table.h"

namespace trelun {

class DictionaryLock {
 public:
  DictionaryLock(const SchemaServices& services, CoreSessionContext* session);
  DictionaryLock(const DictionaryLock&) = delete;
  DictionaryLock& operator=(const DictionaryLock&) = delete;
  // False when the bound passed first: the statement answers
  // kLockWaitTimeout.
  bool entered() const { return entered_; }

 private:
  bool entered_;
  std::optional<CSessionCriticalPtr> guard_;
};

}  // namespace trelun
