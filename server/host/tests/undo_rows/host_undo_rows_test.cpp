// Undoing a session's row changes reaches the session's own undo chain and
// binds the tables (or their companions) its groups name; a table gone
// since is refused.
#include "server/host/transactions/host_undo_rows.h"

#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// A context carries only the session's transaction part, from which Chain finds the way back to
// the whole SessionInfo and its undo_chain. Before the session is set the answer is null, not a
// chain from somewhere else.
TEST(HostUndoRows, TheChainIsTheSessionsOwn) {
  testing::DictionaryStand stand;
  HostUndoRows undo(stand.dictionary);
  SessionInfo session;
  CUndoChain chain;
  session.undo_chain = &chain;
  CExecuteContext context;
  EXPECT_EQ(undo.Chain(context), nullptr);
  context.session = &session.transaction;
  EXPECT_EQ(undo.Chain(context), &chain);
}

TEST(HostUndoRows, GroupsBindTheirTablesOrCompanions) {
  testing::DictionaryStand stand;
  ObjectInfo* table = stand.Register(120, ObjectKind::Table, "orders", 0);
  ObjectInfo* graph = stand.Register(130, ObjectKind::GraphNode, "people", 0);
  ObjectInfo* companion = NewObjectInfo();  // released with the graph object
  // The companion is not registered itself: it has its graph object's id, so 130 names both, and
  // only the companion flag picks this one through m_pCompanion.
  companion->m_nObjectID = 130;
  graph->m_pCompanion = companion;
  HostUndoRows undo(stand.dictionary);
  struct Case {
    const char* what;
    int32_t object_id;
    bool companion;
    int32_t code;
    ObjectInfo* bound;
  };
  // The two refusals come from different steps: 120 is found but has no companion to follow, while
  // 121 was never registered, so the lookup itself gives null.
  const Case cases[] = {
      {"a table", 120, false, kOk, table},
      {"a graph object", 130, false, kOk, graph},
      {"a graph object's companion", 130, true, kOk, companion},
      {"the companion of a table without one", 120, true, kNullArgument, nullptr},
      {"a table dropped since", 121, false, kNullArgument, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each case, so a refused bind shows current_object still null and not the
    // table bound by the case before.
    CExecuteContext context;
    EXPECT_EQ(undo.BindObject(context, c.object_id, c.companion), c.code);
    EXPECT_EQ(context.current_object, c.bound);
  }
}

}  // namespace
}  // namespace trelun
