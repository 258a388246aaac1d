#pragma once
// ALTER TABLE's column clauses (with the key clauses and table options
// beside them, and chains of key clauses) on a table with rows: the table
// is made anew, with its final columns and keys, under a hidden name, its
// rows are copied in with conversion, and the two are swapped by one
// RENAME TABLE (a single save of the system file), after which the old
// table is dropped. A failure before the swap
// drops the new table and leaves the old one as it was. A crash before the
// swap leaves the old table whole beside a hidden partial copy, one after
// it the new table whole beside the old one under a hidden name; the next
// ALTER of the table drops either.
// Before the table is read the session write-locks it (no other session's
// statement starts on it) and waits for the open transactions that used
// it: a change not yet committed would otherwise be committed into the
// table the swap throws away. The lock is held until the swap is done.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/catalog/dictionary/alter_work_tables.h"
#include "server/sql/exec/maintenance/table_copy_plan.h"

namespace trelun {

namespace mysql {
class CMySQLSession;
struct StatementRun;
struct StatementOutcome;
}  // namespace mysql

class CDictionaryManage;
class LoadedAccountStore;
class LockTablesRegistry;
struct ObjectInfo;
struct ServiceStopFlags;

// Runs one statement text for a session inside the statement it runs now,
// as if the client had sent it, sending nothing to the client.
class NestedStatementRunner {
 public:
  virtual ~NestedStatementRunner() = default;
  [[nodiscard]] virtual int32_t RunNested(mysql::CMySQLSession& session, std::string_view text,
                                          mysql::StatementRun* run) = 0;
};

struct TableCopyParts {
  NestedStatementRunner* nested = nullptr;
  CDictionaryManage* dictionary = nullptr;
  // The grants the table made anew takes over; none without.
  const LoadedAccountStore* accounts = nullptr;
  LockTablesRegistry* locks = nullptr;
  const ServiceStopFlags* stop = nullptr;
  // Waits until the transactions that used the table have ended: kOk, or
  // the lock wait's failure.
  std::function<int32_t(ObjectInfo& table)> wait_for_users;
  // The tablespace name of a data or index file, by its number; empty
  // when none is known.
  std::function<std::string(uint8_t file_no)> file_name;
};

// The statement whose first action is `first_action` in the session's
// arena: kOk with the outcome (rows copied, MySQL's "Records: …" text), or
// the refusal with its argument set on the session.
[[nodiscard]] int32_t RunTableCopy(const TableCopyParts& parts, mysql::CMySQLSession& session,
                                   const AlterColumnStatement& statement, mysql::StatementOutcome* outcome);

}  // namespace trelun
