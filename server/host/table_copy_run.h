#pragma once
// ALTER TABLE's column clauses on a table with rows: the table is made
// anew under a hidden name, its rows are copied in with conversion, and
// the two are swapped by one RENAME TABLE (a single save of the system
// file), after which the old table is dropped. A failure before the swap
// drops the new table and leaves the old one as it was. A crash before the
// swap leaves the old table whole beside a hidden partial copy, one after
// it the new table whole beside the old one under a hidden name; the next
// ALTER of the table drops either.
// While the rows are copied the session holds both tables write-locked,
// so no other session's statement changes them meanwhile.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/host/table_copy_plan.h"

namespace trelun {

namespace mysql {
class CMySQLSession;
struct StatementRun;
struct StatementOutcome;
}  // namespace mysql

class CDictionaryManage;
class LockTablesRegistry;
struct ServiceStopFlags;

// Runs one statement text for a session inside the statement it runs now,
// as if the client had sent it, sending nothing to the client.
class NestedStatementRunner {
 public:
  virtual ~NestedStatementRunner() = default;
  [[nodiscard]] virtual int32_t RunNested(mysql::CMySQLSession& session, std::string_view text,
                                          mysql::StatementRun* run) = 0;
};

// The prefix of the hidden tables an ALTER TABLE works with; a table of
// that name is never a user's.
inline constexpr char kAlterTablePrefix[] = "#alter-";

struct TableCopyParts {
  NestedStatementRunner* nested = nullptr;
  CDictionaryManage* dictionary = nullptr;
  LockTablesRegistry* locks = nullptr;
  const ServiceStopFlags* stop = nullptr;
};

// The statement whose first action is `first_action` in the session's
// arena: kOk with the outcome (rows copied, MySQL's "Records: …" text), or
// the refusal with its argument set on the session.
[[nodiscard]] int32_t RunTableCopy(const TableCopyParts& parts, mysql::CMySQLSession& session,
                                   const AlterColumnStatement& statement, mysql::StatementOutcome* outcome);

}  // namespace trelun
