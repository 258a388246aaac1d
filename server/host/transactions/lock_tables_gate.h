#pragma once
// Where a statement meets the LOCK TABLES of its own and of other sessions:
// the user tables it uses (read from what the binder left), the refusals a
// session holding locks gets for a table it did not lock or locked only
// for reading, and the wait of any other session's statement until no
// lock is in its way. Also LOCK TABLES itself: the names of its list
// looked up and the locks taken as one.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "server/host/transactions/lock_tables_registry.h"

namespace trelun {

class CBaseBson;
class CDictionaryManage;
class CExecutePlanManager;
struct CExecuteContext;
struct ObjectInfo;
struct ServiceStopFlags;
struct SessionInfo;

struct UsedTable {
  const ObjectInfo* object = nullptr;
  bool write = false;
  std::string name;  // the alias the statement gives it; empty: the table's own name
};

// The user tables of a bound statement (built-in views and system tables
// left out): the statement's own table, written when `changes`, and the
// tables of its slots, read, each with the alias the statement gives it.
std::vector<UsedTable> StatementTables(const CExecutePlanManager& plan, const CExecuteContext& context,
                                       bool changes);

// The tables DROP TABLE or TRUNCATE names in its DropRecord list at
// `first`, written; names that are no table are left to the statement.
std::vector<UsedTable> DroppedTables(const CDictionaryManage& dictionary, const CBaseBson& arena, uint32_t first,
                                     uint8_t current_database);

// The table whose keys CREATE INDEX, DROP INDEX, ALTER INDEX or ALTER TABLE's key
// actions change, written, from the bound statement whose first record is
// at `first`; empty for any other statement.
std::vector<UsedTable> IndexActionTables(const CDictionaryManage& dictionary, const CBaseBson& arena,
                                         uint32_t first);

// The wait of a session: its lock_wait_timeout, its kill mark and the
// service's stop, and the notes that show it waiting for a table lock.
LockTablesWait SessionLockWait(SessionInfo& session, const ServiceStopFlags& stop);

// A statement's passage; a statement that entered leaves on destruction.
class TableLockGate {
 public:
  TableLockGate(LockTablesRegistry& registry, uint32_t session) : registry_(registry), session_(session) {}
  ~TableLockGate();
  // The passage goes with the gate: `other` leaves nothing at its end.
  TableLockGate(TableLockGate&& other) noexcept;
  TableLockGate(const TableLockGate&) = delete;
  TableLockGate& operator=(const TableLockGate&) = delete;

  // True when the statement passes without the guard (no session holds or
  // is taking a lock); it is counted until the gate's end. False: the
  // statement's tables go to Pass.
  bool PassUnguarded();
  // kOk; kTableNotLocked or kTableLockedForRead with *refused naming the
  // table as the statement names it; or the wait's code.
  [[nodiscard]] int32_t Pass(std::span<const UsedTable> tables, const LockTablesWait& wait, std::string* refused);

 private:
  LockTablesRegistry& registry_;
  uint32_t session_;
  std::vector<TableUse> entered_;
  bool unguarded_ = false;
};

// Whether the session may lock the table (LOCK TABLES and SELECT on it).
using MayLockTable = std::function<bool(const ObjectInfo& table)>;

// LOCK TABLES over the list of LockTableItem at `first`: every name looked
// up (kTableNotFound with *refused "db.table", kNoDatabaseSelected) and
// allowed (kTableAccessDenied with *refused the table's name), then all
// locks taken at once in place of the session's earlier ones, each under
// its alias when it has one (the session's statements must use that name).
[[nodiscard]] int32_t LockListedTables(LockTablesRegistry& registry, const CDictionaryManage& dictionary,
                                       const CBaseBson& arena, uint32_t first, const SessionInfo& session,
                                       const MayLockTable& may_lock, const LockTablesWait& wait,
                                       std::string* refused);

// FLUSH TABLES WITH READ LOCK: every user table read-locked at once in
// place of the session's earlier locks (a table made afterwards is not
// locked: the session then meets kTableNotLocked, never an unlocked read).
[[nodiscard]] int32_t LockEveryTable(LockTablesRegistry& registry, const CDictionaryManage& dictionary,
                                     const SessionInfo& session, const LockTablesWait& wait);

}  // namespace trelun
