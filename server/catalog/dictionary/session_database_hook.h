#pragma once
// The dictionary's view of the calling thread's session: its current
// database, for FindDatabase of an empty name. Answered from the session
// table by the thread's id.
#include "server/catalog/dictionary/dictionary_hooks.h"

namespace trelun {

class CSessionManage;

class SessionDatabaseHook final : public CurrentSessionHook {
 public:
  explicit SessionDatabaseHook(CSessionManage& table) : table_(table) {}
  bool CurrentDatabaseNo(uint8_t* database_no) const override;

 private:
  CSessionManage& table_;
};

}  // namespace trelun
