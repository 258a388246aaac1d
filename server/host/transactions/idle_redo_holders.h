#pragma once
// Transactions left open between statements while their redo holds the log
// other sessions need. An open transaction keeps every redo group from its
// first record on; once the persistence service's redo reader waits for the
// oldest group, no commit of any session becomes durable until the
// transaction ends. A real server would rather end that one transaction
// than stop every writer: when the reader waits, a transaction whose redo
// reaches back a whole group or more and whose session is between commands
// (waiting for its client) is rolled back here, from another thread, with
// the session's command guard held so that none of its statements can
// start meanwhile. Its session answers its next statement with
// kRolledBackHoldingRedoWhileIdle, once, as a deadlock victim's; what
// follows runs in autocommit or a new transaction. A transaction busy in a
// statement is left alone: the span limit of its redo refuses it before it
// fills the log, and the other writers wait for it.
#include <cstdint>
#include <functional>

namespace trelun {

class CSessionManage;
class CSystemManage;
class TransactionControl;
struct SessionInfo;

class IdleRedoHolders {
 public:
  IdleRedoHolders(CSessionManage& sessions, TransactionControl& transactions, std::function<CSystemManage*()> manage)
      : sessions_(sessions), transactions_(transactions), manage_(std::move(manage)) {}

  // One look, cheap unless the redo reader waits for a group: the number
  // of transactions rolled back.
  int Step();

  // Whether the session's open transaction holds redo written a whole
  // group or more before `written_end` (read under its command guard).
  static bool HoldsOldRedo(const SessionInfo& session, uint64_t written_end);

 private:
  CSessionManage& sessions_;
  TransactionControl& transactions_;
  std::function<CSystemManage*()> manage_;
};

}  // namespace trelun
