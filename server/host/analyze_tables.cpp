#include "server/host/analyze_tables.h"

#include <array>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/analyze_records.h"
#include "core/session/plan_records.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/protocol/mysql/record_set_bson.h"
#include "server/protocol/mysql/statement_executor.h"
#include "server/sql/exec/expr_evaluator.h"
#include "server/sql/optimizer/statistics_sample.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

constexpr uint32_t kResultColumns = 4;

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The table's data ids in scan order, then its statistics from a sample.
int32_t AnalyzeOne(const HostStepStorageParts& parts, CDictionaryManage& dictionary, ObjectInfo& table) {
  HostStepStorage storage(parts);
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
  std::vector<DataID> ids;
  for (;;) {
    SourceRow row;
    if (int32_t code = rows->Next(row); code != kOk) return code;
    if (rows->IsEnd()) break;
    if (row.id != 0) ids.push_back(row.id);
  }
  return AnalyzeTableRows(table, *records, ids.data(), static_cast<int32_t>(ids.size()), dictionary);
}

// "db.t" of a name, its database the session's when none was written.
std::string Qualified(const CDictionaryManage& dictionary, const AnalyzeTableName& name, uint8_t current) {
  std::string database = FieldText(name.database, sizeof name.database);
  if (database.empty()) {
    if (const DatabaseInfo* info = dictionary.GetDatabase(current)) {
      database = FieldText(info->m_sDatabaseName, sizeof info->m_sDatabaseName);
    }
  }
  return database + "." + FieldText(name.table, sizeof name.table);
}

class AnalyzeRows final : public mysql::ResultRowSource {
 public:
  explicit AnalyzeRows(const std::vector<AnalyzeResultRow>& rows) : rows_(rows) {}

  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    if (next_ >= rows_.size()) {
      *row = nullptr;
      return kOk;
    }
    const AnalyzeResultRow& r = rows_[next_++];
    const std::string* texts[kResultColumns] = {&r.table, &kOp, &r.type, &r.text};
    for (uint32_t c = 0; c < kResultColumns; ++c) {
      cells_[c].Clear();
      cells_[c].SetStringRef(texts[c]->c_str(), static_cast<uint32_t>(texts[c]->size() + 1), 0);
    }
    *row = cells_.data();
    return kOk;
  }
  uint32_t CellCount() const override { return kResultColumns; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  inline static const std::string kOp = "analyze";
  const std::vector<AnalyzeResultRow>& rows_;
  size_t next_ = 0;
  std::array<ValueCell, kResultColumns> cells_{};
};

}  // namespace

int32_t AnalyzeListedTables(const HostStepStorageParts& parts, CDictionaryManage& dictionary, const CBaseBson& arena,
                            uint32_t record, const SessionInfo& session, std::vector<AnalyzeResultRow>* rows) {
  const uint8_t* place = arena.ConvertOffset2Addr(record);
  if (place == nullptr || record == 0) return kBadArgument;
  const AnalyzeRecord analyze = LoadRecord<AnalyzeRecord>(place);
  if (analyze.count > kAnalyzeTableLimit) return kBadArgument;
  const uint8_t current = session.login.database_number;
  for (uint32_t k = 0; k < analyze.count; ++k) {
    const uint8_t* at = arena.ConvertOffset2Addr(analyze.tables + k * static_cast<uint32_t>(sizeof(AnalyzeTableName)));
    if (at == nullptr || analyze.tables == 0) return kBadArgument;
    const AnalyzeTableName name = LoadRecord<AnalyzeTableName>(at);
    if (name.database[0] == '\0' && session.login.database[0] == '\0') return kNoDatabaseSelected;
    const std::string qualified = Qualified(dictionary, name, current);
    const std::string database = FieldText(name.database, sizeof name.database);
    ObjectInfo* table = dictionary.FindSessionObject(current, FieldText(name.table, sizeof name.table).c_str(),
                                                     database.c_str());
    if (table == nullptr || table->m_nDataID == 0) {
      rows->push_back({qualified, "Error", "Table '" + qualified + "' doesn't exist"});
      rows->push_back({qualified, "status", "Operation failed"});
      continue;
    }
    const int32_t code = AnalyzeOne(parts, dictionary, *table);
    if (code == kUnderDevelopment) {
      rows->push_back({qualified, "note", "The storage engine for the table doesn't support analyze"});
    } else if (code != kOk) {
      rows->push_back({qualified, "Error", "Analyze failed with code " + std::to_string(code)});
      rows->push_back({qualified, "status", "Operation failed"});
    } else {
      rows->push_back({qualified, "status", "OK"});
    }
  }
  return kOk;
}

int32_t WriteAnalyzeResult(mysql::ResultSetStarter& results, const std::vector<AnalyzeResultRow>& rows) {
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
  AnalyzeRows source(rows);
  return writer->Write(source, true);
}

}  // namespace trelun
