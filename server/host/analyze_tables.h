#pragma once
// ANALYZE TABLE in the server: each named table's rows sampled through a
// full scan of its cached file (the version the statement's snapshot
// sees), its column statistics built and put in place of the old ones, and
// the four-column result MySQL gives: Table, Op, Msg_type, Msg_text. A
// name that is no table adds its error row and "Operation failed" and the
// statement goes on with the next name.
#include <cstdint>
#include <string>
#include <vector>

#include "server/host/host_step_storage.h"

namespace trelun {

class CBaseBson;
class CDictionaryManage;
struct SessionInfo;
namespace mysql {
class ResultSetStarter;
}

struct AnalyzeResultRow {
  std::string table;  // "db.t"
  std::string type;   // "status", "Error" or "note"
  std::string text;
};

// Analyzes the tables of the AnalyzeRecord at `record`. kOk with a row or
// two per table; kBadArgument for a damaged record; kNoDatabaseSelected.
[[nodiscard]] int32_t AnalyzeListedTables(const HostStepStorageParts& parts, CDictionaryManage& dictionary,
                                          const CBaseBson& arena, uint32_t record, const SessionInfo& session,
                                          std::vector<AnalyzeResultRow>* rows);

// The rows as the statement's result.
[[nodiscard]] int32_t WriteAnalyzeResult(mysql::ResultSetStarter& results, const std::vector<AnalyzeResultRow>& rows);

}  // namespace trelun
