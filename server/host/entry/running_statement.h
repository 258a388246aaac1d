#pragma once
// The statement the calling thread runs now: its MySQL session and its
// execution context. The table kinds reach some server services through
// process-wide registrations (SET's user variables, the table lock a schema
// statement takes); those run on the thread of the statement that called
// them and find its session here.
namespace trelun {

struct CExecuteContext;
namespace mysql {
class CMySQLSession;
}

struct RunningStatement {
  mysql::CMySQLSession* session = nullptr;
  CExecuteContext* context = nullptr;
};

// Marks the statement as this thread's for the scope's life; the one
// marked before comes back at its end (a statement run inside another).
class RunningStatementScope {
 public:
  RunningStatementScope(mysql::CMySQLSession& session, CExecuteContext& context);
  ~RunningStatementScope();
  RunningStatementScope(const RunningStatementScope&) = delete;
  RunningStatementScope& operator=(const RunningStatementScope&) = delete;

 private:
  RunningStatement previous_;
};

// This thread's running statement; both null outside one.
const RunningStatement& CurrentStatement();

}  // namespace trelun
