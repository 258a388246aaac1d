// The table maintenance statements, each an AnalyzeRecord and its array
// of names, the array placed after the record:
//   ANALYZE [NO_WRITE_TO_BINLOG | LOCAL] TABLE names
//   OPTIMIZE [NO_WRITE_TO_BINLOG | LOCAL] TABLE names
//   REPAIR [NO_WRITE_TO_BINLOG | LOCAL] TABLE names [QUICK] [EXTENDED] [USE_FRM]
//   CHECK TABLE names [FOR UPGRADE | QUICK | FAST | MEDIUM | EXTENDED | CHANGED] ...
//   CHECKSUM TABLE names [QUICK | EXTENDED]
// where names is [db.]t [, [db.]t ...]; all but ANALYZE also take TABLES.
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/analyze_records.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"

namespace trelun {
namespace {

int32_t Refuse(const DdlWords& w, int32_t at) { return w.Fail(kAnalyzeStatementSyntaxError, at); }

// The option words that may follow the names, as their bits; 0 for a
// word the statement does not take.
uint8_t OptionBit(const DdlWords& w, int32_t at, TableMaintenance operation, int32_t* words) {
  *words = 1;
  const bool check = operation == TableMaintenance::kCheck;
  const bool repair = operation == TableMaintenance::kRepair;
  const bool checksum = operation == TableMaintenance::kChecksum;
  if ((check || repair || checksum) && w.Is(at, "QUICK")) return kMaintenanceQuick;
  if ((check || repair || checksum) && w.Is(at, "EXTENDED")) return kMaintenanceExtended;
  if (repair && w.Is(at, "USE_FRM")) return kMaintenanceOther;
  if (check && (w.Is(at, "FAST") || w.Is(at, "MEDIUM") || w.Is(at, "CHANGED"))) return kMaintenanceOther;
  if (check && w.Is(at, "FOR") && w.Is(at + 1, "UPGRADE")) {
    *words = 2;
    return kMaintenanceOther;
  }
  return 0;
}

// The names from word `at` on, then the options to the end; every word read.
int32_t ReadNames(const DdlWords& w, int32_t at, TableMaintenance operation, std::vector<AnalyzeTableName>& names,
                  uint8_t& options) {
  for (;;) {
    AnalyzeTableName name{};
    if (!ReadQualifiedName(w, at, name.database, name.table)) return Refuse(w, at);
    if (names.size() >= kAnalyzeTableLimit) return Refuse(w, at);
    names.push_back(name);
    if (!w.Has(at)) return kOk;
    if (!w.IsChar(at, ',')) break;
    ++at;
  }
  while (w.Has(at)) {
    int32_t words = 0;
    const uint8_t bit = OptionBit(w, at, operation, &words);
    if (bit == 0) return Refuse(w, at);
    options |= bit;
    at += words;
  }
  return kOk;
}

int32_t ParseMaintenance(ServerSqlParser& parser, const StatementCall& call, TableMaintenance operation) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  AnalyzeRecord record{};
  record.operation = static_cast<uint8_t>(operation);
  int32_t at = 0;
  const bool may_be_local = operation == TableMaintenance::kAnalyze || operation == TableMaintenance::kOptimize ||
                            operation == TableMaintenance::kRepair;
  if (may_be_local && (w.Is(0, "LOCAL") || w.Is(0, "NO_WRITE_TO_BINLOG"))) {
    record.local = 1;
    at = 1;
  }
  const bool tables = operation != TableMaintenance::kAnalyze && w.Id(at) == keyword::kTables;
  if (w.Id(at) != ddl_word::kTable && !tables) return Refuse(w, at);
  std::vector<AnalyzeTableName> names;
  if (int32_t rc = ReadNames(w, at + 1, operation, names, record.options); rc != kOk) return rc;
  uint32_t handle = 0;
  if (int32_t rc = AppendRecord<AnalyzeRecord>(*parser.arena, handle); rc != kOk) return rc;
  SetFirstRecord(parser, handle);
  // The array in one piece, so that entry k is k records after the first.
  uint8_t* place = nullptr;
  const uint32_t bytes = static_cast<uint32_t>(names.size() * sizeof(AnalyzeTableName));
  if (int32_t rc = AllocRecord(*parser.arena, bytes, place, record.tables); rc != kOk) return rc;
  std::memcpy(place, names.data(), bytes);
  record.count = static_cast<uint32_t>(names.size());
  WriteRecord(*parser.arena, handle, record);
  SetStatementClass(parser, StatementClass::kAnalyze);
  return parser.FinishStatement();
}

}  // namespace

int32_t ParseAnalyze(ServerSqlParser& parser, const StatementCall& call) {
  return ParseMaintenance(parser, call, TableMaintenance::kAnalyze);
}
int32_t ParseCheckTable(ServerSqlParser& parser, const StatementCall& call) {
  return ParseMaintenance(parser, call, TableMaintenance::kCheck);
}
int32_t ParseOptimize(ServerSqlParser& parser, const StatementCall& call) {
  return ParseMaintenance(parser, call, TableMaintenance::kOptimize);
}
int32_t ParseRepair(ServerSqlParser& parser, const StatementCall& call) {
  return ParseMaintenance(parser, call, TableMaintenance::kRepair);
}
int32_t ParseChecksum(ServerSqlParser& parser, const StatementCall& call) {
  return ParseMaintenance(parser, call, TableMaintenance::kChecksum);
}

}  // namespace trelun
