// Lock names from SQL (GET_LOCK and friends) and transaction-logic names
// from native clients: any bytes, any length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/system/sessions/transaction_logic.h"
#include "server/system/sessions/user_locks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static trelun::CUserLockTable locks;
  static trelun::SessionInfo session;
  static trelun::CTransactionLogicTable logic(16, 600000000);
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* name = text.data();
  trelun::LockWaitServices services;
  trelun::UserLockAnswer answer;
  session.transaction.session_id = 10;
  (void)locks.GetUserLock({&session}, name, size, 0, services, &answer);
  (void)locks.IsUsedUserLock(name, size);
  (void)locks.ReleaseUserLock({&session}, name, size);
  if (locks.IsFreeUserLock(name, size).value != 1) __builtin_trap();
  int32_t id = 0;
  if (logic.AddTransactionLogic(nullptr, text.c_str(), &id) == 0) (void)logic.RemoveTransactionLogic(nullptr, id);
  return 0;
}
