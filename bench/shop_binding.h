#pragma once
// Binds a statement already parsed in `arena` the way the binder benches
// do: as the system session, with the test catalogue's database shop
// current. True when BuildExecutePlan succeeded.
#include "server/sql/binder/plan_manager.h"
#include "server/sql/tests/support/binder_catalogue.h"

namespace trelun::bench {

inline bool BindInShop(CServiceBson& arena, CExecuteContext& context, const BinderServices& services) {
  BinderSession session;
  session.system_session = true;
  session.current_database = testing::kShop;
  session.has_current_database = true;
  CExecutePlanManager manager;
  manager.SetSession(context, arena, session, services);
  return manager.BuildExecutePlan() == 0;
}

}  // namespace trelun::bench
