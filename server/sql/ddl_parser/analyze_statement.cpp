// ANALYZE [NO_WRITE_TO_BINLOG | LOCAL] TABLE [db.]t [, [db.]t ...]: an
// AnalyzeRecord and its array of names, the array placed after the record.
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/analyze_records.h"
#include "server/sql/ddl_parser/ddl_arena.h"
#include "server/sql/ddl_parser/qualified_name.h"
#include "server/sql/ddl_parser/session_statements.h"
#include "server/sql/front/ddl_words.h"

namespace trelun {
namespace {

int32_t Refuse(const DdlWords& w, int32_t at) { return w.Fail(kAnalyzeStatementSyntaxError, at); }

// The names from word `at` on, every word read.
int32_t ReadNames(const DdlWords& w, int32_t at, std::vector<AnalyzeTableName>& names) {
  for (;;) {
    AnalyzeTableName name{};
    if (!ReadQualifiedName(w, at, name.database, name.table)) return Refuse(w, at);
    if (names.size() >= kAnalyzeTableLimit) return Refuse(w, at);
    names.push_back(name);
    if (!w.Has(at)) return kOk;
    if (!w.IsChar(at, ',')) return Refuse(w, at);
    ++at;
  }
}

}  // namespace

int32_t ParseAnalyze(CParseSql& parser, const StatementCall& call) {
  TokenList list;
  if (int32_t rc = SplitStatementWords(parser, call, list); rc != kOk) return rc;
  const DdlWords w(parser, list);
  AnalyzeRecord record{};
  int32_t at = 0;
  if (w.Is(0, "LOCAL") || w.Is(0, "NO_WRITE_TO_BINLOG")) {
    record.local = 1;
    at = 1;
  }
  if (w.Id(at) != ddl_word::kTable) return Refuse(w, at);
  std::vector<AnalyzeTableName> names;
  if (int32_t rc = ReadNames(w, at + 1, names); rc != kOk) return rc;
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

}  // namespace trelun
