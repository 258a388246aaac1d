#pragma once
// ANALYZE TABLE in the server: each named table's rows sampled through a
// full scan of its cached file (the version the statement's snapshot
// sees), its column statistics built and put in place of the old ones, and
// the four-column result MySQL gives: Table, Op, Msg_type, Msg_text. A
// name that is no table adds its error row and "Operation failed" and the
// statement goes on with the next name. The other maintenance statements
// answer the same way:
// - CHECK TABLE reads every cached index of the table whole under its
//   exclusive lock, as the start after an unclean stop does, and names a
//   damaged one ("error", "Corrupt"); memory indexes, and kinds that keep
//   their keys beside the tree (the text keys), are not read.
// - OPTIMIZE TABLE: the table kinds have no rebuild or compaction of a
//   whole table, so it renews the statistics as ANALYZE does.
// - REPAIR TABLE repairs nothing and says so, as MySQL's InnoDB does.
// - CHECKSUM TABLE answers (Table, Checksum): table_checksum.h's number
//   over the rows the statement's snapshot sees; NULL and a warning 1146
//   for a missing table.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/session/analyze_records.h"
#include "core/locks/core_session_context.h"
#include "server/catalog/schema/create_table.h"
#include "server/sql/exec/engine/host_step_storage.h"

namespace trelun {

class CBaseBson;
class CDictionaryManage;
struct ObjectInfo;
struct SessionInfo;
namespace mysql {
class ResultSetStarter;
}

struct AnalyzeResultRow {
  std::string table;  // "db.t"
  std::string type;   // "status", "Error", "Warning", "error" or "note"
  std::string text;
};

struct ChecksumResultRow {
  std::string table;  // "db.t"
  bool known;         // false: no such table (NULL)
  uint32_t checksum;
};

struct MaintenanceResult {
  TableMaintenance operation = TableMaintenance::kAnalyze;
  std::vector<AnalyzeResultRow> rows;        // all but CHECKSUM
  std::vector<ChecksumResultRow> checksums;  // CHECKSUM
  std::vector<std::string> missing;          // CHECKSUM's tables that do not exist
};

// Which of `bits` (privilege bits) the session lacks on the whole table,
// the first of them; 0 when it holds them all.
using MaintenanceRight = std::function<uint32_t(const ObjectInfo& table, uint32_t bits)>;

// The rights MySQL asks: SELECT for CHECK and CHECKSUM, SELECT and INSERT
// for ANALYZE, OPTIMIZE and REPAIR.
uint32_t MaintenanceRights(TableMaintenance operation);

// Where ANALYZE and OPTIMIZE keep the statistics they build: the system
// file's records, written under the dictionary lock the session takes
// (its wait bounded by the lock time-out, so a second ANALYZE waits for
// the first). Null services keep them in memory alone.
struct StatisticsKeeping {
  const SchemaServices* services = nullptr;
  CoreSessionContext* session = nullptr;
  int64_t stamp = 0;
};

// Runs the statement of the AnalyzeRecord at `record` on its tables, each
// first checked with `may` (none checked when empty). kOk with a row or
// two per table; kBadArgument for a damaged record; kNoDatabaseSelected;
// kTableAccessDenied for a table `may` refuses (nothing is done then, the
// table named in `refused`, the missing bit in `refused_bit`); a failed
// read of CHECKSUM's rows.
[[nodiscard]] int32_t AnalyzeListedTables(const HostStepStorageParts& parts, CDictionaryManage& dictionary,
                                          const CBaseBson& arena, uint32_t record, const SessionInfo& session,
                                          const MaintenanceRight& may, const StatisticsKeeping& keeping,
                                          MaintenanceResult* result,
                                          std::string* refused, uint32_t* refused_bit);

// The rows as the statement's result.
[[nodiscard]] int32_t WriteMaintenanceResult(mysql::ResultSetStarter& results, const MaintenanceResult& result);

}  // namespace trelun
