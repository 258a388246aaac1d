/*
 * Runs ANALYZE, OPTIMIZE, CHECK, REPAIR and CHECKSUM TABLE and turns their outcome into result
 * rows. A first pass over the names in the statement's record resolves them and tests the
 * session's rights; a second pass does the work table by table, so a refusal comes before any
 * scan. ANALYZE, OPTIMIZE and CHECKSUM share one full-scan helper, CHECK reads index files
 * instead, and REPAIR answers with a note. Outcomes gather in a MaintenanceResult, which a later
 * call streams through a row source whose cells point into it, so the result must stay alive and
 * unchanged until that write returns.
 */
#include "server/host/analyze_tables.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/session/analyze_records.h"
#include "core/session/plan_records.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/statistics_records.h"
#include "server/host/table_checksum.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/protocol/mysql/statement_executor.h"
#include "server/sql/binder/privilege_names.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/optimizer/build_statistics.h"
#include "server/sql/optimizer/statistics_sample.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/cache_index_file.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// The column definitions, the name array and the cell array of the four-column result are all
// sized by this, so a new column needs an entry in each.
constexpr uint32_t kResultColumns = 4;

// The table's data ids in scan order (the rows the statement's snapshot
// sees), then `use` with the source that reads them.
template <typename Use>
int32_t ScanTable(const HostStepStorageParts& parts, ObjectInfo& table, Use&& use) {
  // The storage is a local and `rows` and `records` are obtained from it, so `use` has to finish
  // its reading before this function returns; a caller must not keep the record source.
  HostStepStorage storage(parts);
  // A hand-made plan of one step: a full scan of this table, in first position, with no join
  // condition. The zeroed rest stands for "absent".
  PlanTableRecord step{};
  step.object_id = table.m_nObjectID;
  step.access_kind = kAccessFullScan;
  step.form = kPlanStepTable;
  step.position = 1;
  ExprEvaluator evaluator;
  evaluator.arena = parts.context->arena;
  RowIterator* rows = nullptr;
  IRecordSource* records = nullptr;
  if (int32_t code = storage.StepRows(step, evaluator, rows, records); code != kOk) return code;
  if (int32_t code = rows->Open(); code != kOk) return code;
  // The ids are gathered completely before `use` runs, so memory grows with the row count, but
  // `use` gets the whole list at once and may read the rows in an order of its own.
  std::vector<DataID> ids;
  for (;;) {
    SourceRow row;
    if (int32_t code = rows->Next(row); code != kOk) return code;
    // Next answers kOk at the end of the scan too, so the end is asked for separately, and before
    // the row is looked at.
    if (rows->IsEnd()) break;
    // A row without an id cannot be fetched again through the record source and is left out.
    if (row.id != 0) ids.push_back(row.id);
  }
  return use(*records, ids);
}

// Puts the fresh statistics in place and stores them, both under the
// dictionary lock, so that what plans read and what the next start loads
// are the same record. Statistics too large for one system-file write
// stay in memory alone.
int32_t KeepStatistics(const StatisticsKeeping& keeping, CDictionaryManage& dictionary, ObjectInfo& table,
                       TableStatistics* fresh) {
  // Without services there is neither a lock to take nor a store to write to: the statistics are
  // installed in memory and that counts as success.
  if (keeping.services == nullptr) {
    InstallTableStatistics(table, fresh, dictionary);
    return kOk;
  }
  // The lock is held to the end of the function and so covers both the install and the store.
  // `fresh` is this function's to dispose of: it is freed when the lock is not entered and
  // otherwise handed to the table.
  const DictionaryLock lock(*keeping.services, keeping.session);
  if (!lock.entered()) {
    FreeTableStatistics(fresh);
    return kLockWaitTimeout;
  }
  InstallTableStatistics(table, fresh, dictionary);
  // The store reads `fresh` after the table has taken it over, which the lock still held here
  // allows. A store that fails does not undo the install: the new statistics stay in use while the
  // statement reports the code.
  const int32_t code = StoreTableStatistics(*keeping.services, keeping.stamp, table, *fresh);
  if (code != kInvalidMemorySize) return code;
  Trace("AnalyzeTables", 1, 100021032,
        LocalText("统计数据太大，无法保存，只保留在内存中，对象名：%.*s",
                  "The column statistics are too large to be saved and are kept in memory alone, object name: %.*s"),
        static_cast<int>(strnlen(table.m_sObjectName, sizeof table.m_sObjectName)), table.m_sObjectName);
  return kOk;
}

// Statistics from a sample of the rows.
int32_t AnalyzeOne(const HostStepStorageParts& parts, CDictionaryManage& dictionary, const StatisticsKeeping& keeping,
                   ObjectInfo& table) {
  // Stays null until the builder makes a record, so the check after the scan can tell "nothing
  // built" from "built", whatever the code says.
  TableStatistics* fresh = nullptr;
  const int32_t code = ScanTable(parts, table, [&](IRecordSource& records, const std::vector<DataID>& ids) {
    return BuildStatisticsFromRows(table, records, ids.data(), static_cast<int32_t>(ids.size()), &fresh);
  });
  // A kOk without a record also ends here: nothing is installed, the table's earlier statistics
  // stay, and the caller reports the table as OK.
  if (code != kOk || fresh == nullptr) {
    FreeTableStatistics(fresh);
    return code;
  }
  // The scan has let go of the table before the dictionary lock is waited for.
  return KeepStatistics(keeping, dictionary, table, fresh);
}

// Every row decoded, its cells added to the checksum.
int32_t ChecksumOne(const HostStepStorageParts& parts, ObjectInfo& table, uint32_t* value) {
  // The decoder fills one cell per slot of the field array, dropped
  // columns' slots among them; only the live columns count.
  const uint32_t slots = table.m_nFieldArraySize > table.m_nFieldNum ? table.m_nFieldArraySize : table.m_nFieldNum;
  // `value` is written after the last row alone, so a scan that fails halfway leaves the caller's
  // number untouched.
  return ScanTable(parts, table, [&](IRecordSource& records, const std::vector<DataID>& ids) {
    ExprEvaluator decoder;
    decoder.table = &table;
    // One row buffer serves the whole scan. It is sized by slots rather than live columns because
    // the decoder writes by slot: with 5 slots and 4 live columns it needs 5 cells.
    std::vector<ValueCell> row(slots);
    std::vector<ValueCell> live;
    TableChecksum checksum;
    for (const DataID id : ids) {
      RecordFetch fetch;
      fetch.asked = id;
      if (int32_t code = records.ReadRecord(fetch); code != kOk) return code;
      // A fetch may succeed and still bring no image; such a row adds nothing to the checksum.
      if (fetch.image == nullptr) continue;
      // The cells still hold the previous row and are released before the decoder fills them
      // again.
      for (ValueCell& cell : row) cell.Clear();
      if (int32_t code = decoder.ReadAllColumns(fetch.image, static_cast<uint32_t>(fetch.length), row.data());
          code != kOk) {
        return code;
      }
      live.clear();
      for (uint32_t c = 0; c < slots; ++c) {
        const uint8_t number = table.m_pFieldInfo[c].m_nFieldNo;
        // The cell is found by the column's number, not by its place in the field array: number 3
        // at place 0 reads row[2]. Zero marks a slot with no live column, and the upper bound
        // keeps the index inside `row`. Cells enter the checksum in field-array order, so changing
        // this loop's order may change the sums.
        if (number != 0 && number <= slots) live.push_back(row[number - 1u]);
      }
      checksum.AddRow(live.data(), static_cast<uint32_t>(live.size()));
      // Scratch is emptied per row so that it does not grow with the table. This comes after
      // AddRow, the last reader of this row's values.
      decoder.scratch.Reset();
    }
    for (ValueCell& cell : row) cell.Clear();
    *value = checksum.value();
    return kOk;
  });
}

// Guards the cast in CheckOne: an index of another file kind, or one whose file is not open, must
// not be treated as a CCacheIndexFile.
bool IsCachedIndex(const IndexInfo& index) {
  return index.m_nFileType == kCachedIndexFileKind && index.m_pIndexFile != nullptr;
}

// Every cached index of the table read whole, as the start after an
// unclean stop reads it; the rows of a damaged one.
void CheckOne(const HostStepStorageParts& parts, ObjectInfo& table, const std::string& qualified,
              std::vector<AnalyzeResultRow>* rows) {
  IndexFileContext context;
  context.session = parts.context->session;
  context.stamp = parts.context->stamp;
  bool sound = true;
  // A failing index does not end the loop, so one CHECK reports each bad index of the table. With
  // two bad ones the table gets two Warning rows and then one closing "Corrupt" row; with none it
  // gets the single "OK" row.
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!IsCachedIndex(*index)) continue;
    uint32_t nodes = 0;
    uint32_t bad = 0;
    const int32_t code =
        static_cast<CCacheIndexFile*>(index->m_pIndexFile)->CheckLiveIndexTree(context, index, &nodes, &bad);
    if (code == kOk) continue;
    sound = false;
    const std::string name(ReadTextField(index->m_sIndexName));
    rows->push_back({qualified, "Warning",
                     "Index '" + name + "' is corrupted (code " + std::to_string(code) + ", block " +
                         std::to_string(bad) + ")"});
  }
  rows->push_back(sound ? AnalyzeResultRow{qualified, "status", "OK"} : AnalyzeResultRow{qualified, "error", "Corrupt"});
}

// "db.t" of a name, its database the session's when none was written.
std::string Qualified(const CDictionaryManage& dictionary, const AnalyzeTableName& name, uint8_t current) {
  // For a bare `t` in a session using `shop` this gives "shop.t". If the session's database number
  // leads to no database, the name part stays empty and the text is ".t".
  std::string database(ReadTextField(name.database));
  if (database.empty()) {
    if (const DatabaseInfo* info = dictionary.GetDatabase(current)) {
      database = std::string(ReadTextField(info->m_sDatabaseName));
    }
  }
  return database + "." + std::string(ReadTextField(name.table));
}

// Feeds the collected rows to the result writer one at a time. It holds the rows by reference and
// refills a single set of cells, so a row handed out is valid until the next NextRow or MoveFirst
// call and no longer than the vector.
class AnalyzeRows final : public mysql::ResultRowSource {
 public:
  AnalyzeRows(const std::vector<AnalyzeResultRow>& rows, std::string op) : rows_(rows), op_(std::move(op)) {}

  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    // The end is told by a null row with kOk; an error code would make it a failure.
    if (next_ >= rows_.size()) {
      *row = nullptr;
      return kOk;
    }
    const AnalyzeResultRow& r = rows_[next_++];
    // Three texts come from the row, while Op is the same for the whole statement and is kept once
    // in the source.
    const std::string* texts[kResultColumns] = {&r.table, &op_, &r.type, &r.text};
    for (uint32_t c = 0; c < kResultColumns; ++c) {
      cells_[c].Clear();
      // The length counts the terminating zero that c_str() provides: "OK" is passed with length
      // 3.
      cells_[c].SetStringRef(texts[c]->c_str(), static_cast<uint32_t>(texts[c]->size() + 1), 0);
    }
    *row = cells_.data();
    return kOk;
  }
  uint32_t CellCount() const override { return kResultColumns; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  const std::vector<AnalyzeResultRow>& rows_;
  const std::string op_;
  size_t next_ = 0;
  std::array<ValueCell, kResultColumns> cells_{};
};

// ANALYZE leaves the switch and shares the final return, which also gives the function a value for
// a number outside the enumeration.
std::string OperationName(TableMaintenance operation) {
  switch (operation) {
    case TableMaintenance::kCheck: return "check";
    case TableMaintenance::kOptimize: return "optimize";
    case TableMaintenance::kRepair: return "repair";
    case TableMaintenance::kChecksum: return "checksum";
    case TableMaintenance::kAnalyze: break;
  }
  return "analyze";
}

// CHECKSUM TABLE's rows: Table and Checksum, NULL for a missing table.
class ChecksumRows final : public mysql::ResultRowSource {
 public:
  explicit ChecksumRows(const std::vector<ChecksumResultRow>& rows) : rows_(rows) {}

  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    if (next_ >= rows_.size()) {
      *row = nullptr;
      return kOk;
    }
    const ChecksumResultRow& r = rows_[next_++];
    for (ValueCell& cell : cells_) cell.Clear();
    cells_[0].SetStringRef(r.table.c_str(), static_cast<uint32_t>(r.table.size() + 1), 0);
    // `known` decides between number and NULL, because 0 is a possible checksum and could not
    // stand for a missing table.
    if (r.known) {
      SetValueBigint(cells_[1], r.checksum);
    } else {
      SetValueNull(cells_[1]);
    }
    *row = cells_.data();
    return kOk;
  }
  uint32_t CellCount() const override { return 2; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  const std::vector<ChecksumResultRow>& rows_;
  size_t next_ = 0;
  std::array<ValueCell, 2> cells_{};
};

int32_t WriteChecksums(mysql::ResultSetStarter& results, const std::vector<ChecksumResultRow>& rows) {
  // Built once, at the first call, and shared by later ones; the initialization of a local static
  // is thread-safe in C++.
  static const std::array<mysql::ResultColumn, 2> kColumns = [] {
    std::array<mysql::ResultColumn, 2> columns{};
    columns[0].definition.name = columns[0].definition.org_name = "Table";
    columns[0].static_type = ValueType::Varchar;
    columns[1].definition.name = columns[1].definition.org_name = "Checksum";
    columns[1].static_type = ValueType::Bigint;
    return columns;
  }();
  mysql::CRecordSetBson* writer = results.StartResult(kColumns);
  if (writer == nullptr) return kOutOfMemory;
  // The source lives on this stack frame, so the write has to be complete when Write returns.
  ChecksumRows source(rows);
  return writer->Write(source, true);
}

}  // namespace

// CHECK and CHECKSUM read and ask for SELECT alone; the other operations ask for SELECT and INSERT
// together. The result is a bit mask, from which the rights callback reports the missing bits.
uint32_t MaintenanceRights(TableMaintenance operation) {
  const bool reads = operation == TableMaintenance::kCheck || operation == TableMaintenance::kChecksum;
  return reads ? kPrivilegeSelect : kPrivilegeSelect | kPrivilegeInsert;
}

int32_t AnalyzeListedTables(const HostStepStorageParts& parts, CDictionaryManage& dictionary, const CBaseBson& arena,
                            uint32_t record, const SessionInfo& session, const MaintenanceRight& may,
                            const StatisticsKeeping& keeping, MaintenanceResult* result, std::string* refused, uint32_t* refused_bit) {
  const uint8_t* place = arena.ConvertOffset2Addr(record);
  if (place == nullptr || record == 0) return kBadArgument;
  const AnalyzeRecord analyze = LoadRecord<AnalyzeRecord>(place);
  // Both values come from the record and are tested before use: the count bounds the loop below,
  // and the operation is cast to the enumeration right after.
  if (analyze.count > kAnalyzeTableLimit || analyze.operation > static_cast<uint8_t>(TableMaintenance::kChecksum)) {
    return kBadArgument;
  }
  result->operation = static_cast<TableMaintenance>(analyze.operation);
  std::vector<AnalyzeResultRow>* rows = &result->rows;
  const uint8_t current = session.login.database_number;
  // The tables named, each with its descriptor (null: none).
  std::vector<std::pair<std::string, ObjectInfo*>> named;
  for (uint32_t k = 0; k < analyze.count; ++k) {
    // The names lie one after another: name k starts k times the record size past `tables`. The
    // zero test is inside the loop, so a record with a count of 0 and no list passes and yields an
    // empty result.
    const uint8_t* at = arena.ConvertOffset2Addr(analyze.tables + k * static_cast<uint32_t>(sizeof(AnalyzeTableName)));
    if (at == nullptr || analyze.tables == 0) return kBadArgument;
    const AnalyzeTableName name = LoadRecord<AnalyzeTableName>(at);
    // Ends the whole statement, even if earlier names were fine; no table has been worked on yet.
    if (name.database[0] == '\0' && session.login.database[0] == '\0') return kNoDatabaseSelected;
    const std::string database(ReadTextField(name.database));
    ObjectInfo* table =
        dictionary.FindSessionObject(current, std::string(ReadTextField(name.table)).c_str(), database.c_str());
    // A descriptor without a data id has no rows to scan, so the name is treated like one that
    // does not exist.
    if (table != nullptr && table->m_nDataID == 0) table = nullptr;
    // As MySQL, a table the session may not use stops the statement before
    // any table is touched.
    const uint32_t missing = table != nullptr && may ? may(*table, MaintenanceRights(result->operation)) : 0;
    if (missing != 0) {
      *refused = std::string(ReadTextField(name.table));
      *refused_bit = missing;
      return kTableAccessDenied;
    }
    named.emplace_back(Qualified(dictionary, name, current), table);
  }
  for (auto& [qualified, table] : named) {
    const bool found = table != nullptr;
    if (result->operation == TableMaintenance::kChecksum) {
      // A missing table reads NULL with the error as a warning, as MySQL gives it.
      ChecksumResultRow row{qualified, false, 0};
      // An error while summing ends the statement with its code. This differs from ANALYZE below,
      // where a failure becomes rows of that table and the loop goes on.
      const int32_t code = found ? ChecksumOne(parts, *table, &row.checksum) : kOk;
      if (code != kOk) return code;
      row.known = found;
      if (!found) result->missing.push_back(qualified);
      result->checksums.push_back(std::move(row));
      continue;
    }
    if (!found) {
      rows->push_back({qualified, "Error", "Table '" + qualified + "' doesn't exist"});
      rows->push_back({qualified, "status", "Operation failed"});
      continue;
    }
    if (result->operation == TableMaintenance::kRepair) {
      rows->push_back({qualified, "note", "The storage engine for the table doesn't support repair"});
      continue;
    }
    if (result->operation == TableMaintenance::kCheck) {
      CheckOne(parts, *table, qualified, rows);
      continue;
    }
    // OPTIMIZE: the table kinds have no rebuild of their own; what it does
    // is ANALYZE's.
    const int32_t code = AnalyzeOne(parts, dictionary, keeping, *table);
    // This code means the table kind cannot be analyzed and yields a note, not an error, worded
    // with the operation the user asked for.
    if (code == kUnderDevelopment) {
      rows->push_back({qualified, "note", "The storage engine for the table doesn't support " + OperationName(result->operation)});
    } else if (code != kOk) {
      rows->push_back({qualified, "Error", "Analyze failed with code " + std::to_string(code)});
      rows->push_back({qualified, "status", "Operation failed"});
    } else {
      rows->push_back({qualified, "status", "OK"});
    }
  }
  return kOk;
}

// The operation stored with the result picks the layout: two columns for CHECKSUM, four for the
// others. Call it after AnalyzeListedTables has returned kOk.
int32_t WriteMaintenanceResult(mysql::ResultSetStarter& results, const MaintenanceResult& result) {
  if (result.operation == TableMaintenance::kChecksum) return WriteChecksums(results, result.checksums);
  static const std::array<mysql::ResultColumn, kResultColumns> kColumns = [] {
    std::array<mysql::ResultColumn, kResultColumns> columns{};
    const char* names[kResultColumns] = {"Table", "Op", "Msg_type", "Msg_text"};
    for (uint32_t c = 0; c < kResultColumns; ++c) {
      columns[c].definition.name = columns[c].definition.org_name = names[c];
      columns[c].static_type = ValueType::Varchar;
    }
    return columns;
  }();
  mysql::CRecordSetBson* writer = results.StartResult(kColumns);
  if (writer == nullptr) return kOutOfMemory;
  AnalyzeRows source(result.rows, OperationName(result.operation));
  return writer->Write(source, true);
}

}  // namespace trelun
