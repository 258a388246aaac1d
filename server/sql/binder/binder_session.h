#pragma once
// What the binder needs of the session that runs a statement and of the
// server around it: who asks (for the rights), the current database and
// the switches of the session, the dictionary, the user table and the
// statement-level table lock of SERIALIZABLE reads.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/values/cell/value_cell.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {

class CDictionaryManage;
class BlockPlanner;
class IPlanAccess;
class CServiceBson;
class ExecutionServices;
struct ObjectInfo;

struct BinderSession {
  uint32_t account_id = 0;        // 0: the session has no user
  bool system_session = false;    // internal statements: never refused
  std::string_view user_name;     // for the texts of refusals and SET PASSWORD FOR
  std::string_view user_host;
  uint8_t current_database = 0;
  bool has_current_database = false;
  bool serializable = false;      // the transaction's isolation is SERIALIZABLE
  bool show_json_column = false;  // stars show the JSON document column
  // sql_select_limit: the rows a query without LIMIT returns at most.
  uint64_t select_limit = UINT64_MAX;
  // sql_mode ONLY_FULL_GROUP_BY (on by default, as in MySQL 5.7).
  bool only_full_group_by = true;
};

// Locks a table a SERIALIZABLE query reads, for the statement: mode 1
// shared, 2 for a locking read. The server's implementation goes through
// LockTableObject.
class ReadTableLocker {
 public:
  virtual ~ReadTableLocker() = default;
  [[nodiscard]] virtual int32_t LockForStatement(ObjectInfo& table, uint8_t mode) = 0;
};

// A data file of the instance as ALTER SYSTEM names it.
struct DataFileFacts {
  uint8_t number = 0;
  uint8_t kind = 0;        // DataFileType
  std::string path;
  std::string name;        // the mapping (tablespace) name
  int64_t size = 0;
};

// Finds the instance's data files for ALTER SYSTEM: by the name of their
// mapping, or by their path as a command resolves it. kOk with the facts,
// kDataFileDoesNotExist when no file answers. The server's implementation
// reads the data-file registry.
class DataFileLookup {
 public:
  virtual ~DataFileLookup() = default;
  [[nodiscard]] virtual int32_t FindByName(std::string_view name, DataFileFacts* facts) const = 0;
  [[nodiscard]] virtual int32_t FindByPath(std::string_view path, DataFileFacts* facts) const = 0;
};

// Runs a sub-query that names no outer column once while its statement is
// bound (the executor's sub-query execution), so that a condition compares
// with its value instead of running it for every row.
class BindSubqueryRunner {
 public:
  virtual ~BindSubqueryRunner() = default;
  // The first visible column of the first row of the bound query at
  // `block` (with its UNION chain) into `value`, a NULL when it has no row;
  // `rows` receives how many rows it has, counted up to 2. kOk or the
  // execution's code.
  [[nodiscard]] virtual int32_t RunScalar(CServiceBson& arena, uint32_t block, ValueCell& value,
                                          uint32_t& rows) = 0;
};

struct BinderServices {
  const CDictionaryManage* dictionary = nullptr;
  const UserTable* accounts = nullptr;
  ReadTableLocker* locker = nullptr;  // null: nothing to lock (no SERIALIZABLE sessions)
  IPlanAccess* plan_access = nullptr;  // the planner's key search; null: the registered one
  BlockPlanner* planner = nullptr;     // the planner of bound blocks; null: the registered one
  bool plan_blocks = true;             // false: bound blocks stay unplanned (benchmarks of binding alone)
  const DataFileLookup* data_files = nullptr;  // null: ALTER SYSTEM cannot name files
  BindSubqueryRunner* subqueries = nullptr;  // null: sub-queries run with the statement
  // Reads variables and parameters once for the statements that freeze
  // them (FreezeVariables); null: they are read as the statement runs.
  ExecutionServices* values = nullptr;
};

}  // namespace trelun
