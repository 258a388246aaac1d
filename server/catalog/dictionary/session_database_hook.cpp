#include "server/catalog/dictionary/session_database_hook.h"

#include "core/sync/epoch_reclaimer.h"
#include "platform/thread.h"
#include "server/system/sessions/session_table.h"

namespace trelun {

bool SessionDatabaseHook::CurrentDatabaseNo(uint8_t* database_no) const {
  EpochGuard epoch;
  SessionInfo* session = table_.FindThreadSession(static_cast<int32_t>(platform::CurrentThreadId()));
  if (session == nullptr) return false;
  *database_no = session->database_number.load(std::memory_order_acquire);
  return true;
}

}  // namespace trelun
