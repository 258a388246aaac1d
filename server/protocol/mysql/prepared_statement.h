#pragma once
// A session's prepared statements: what COM_STMT_PREPARE keeps of one (its
// text, checked by a parse, and its parameter count), the types its last
// execution sent and the long data collected for its next one. The
// session's statement table (CMapSQLCache) maps ids to them; each
// execution runs a fresh copy of its kept plan (a query's, while it
// holds) or binds a fresh copy of its parse (kept while it holds), so no
// document is ever run twice.
#include <cstdint>
#include <string>
#include <vector>

#include "core/parse/keyword_table.h"
#include "core/session/statement_records.h"
#include "server/protocol/mysql/execute_parameters.h"
#include "server/protocol/mysql/kept_parse.h"
#include "server/protocol/mysql/kept_plan.h"

namespace trelun {
class CMapSQLCache;
}  // namespace trelun

namespace trelun::mysql {

struct PreparedStatement {
  std::string text;
  uint16_t parameter_count = 0;
  StatementClass statement_class = StatementClass::kNothing;
  KeywordID first_word = 0;
  std::vector<ParameterType> types;
  std::vector<ParameterLongData> long_data;
  // The types its result columns were first sent with.
  std::vector<ValueType> column_types;
  // The parse its executions copy while it holds.
  KeptParse parse;
  // The bound plan its executions copy while it holds (queries only).
  KeptPlan plan;
  // The parameter values of the running execution; kept between
  // executions for its room, so that an execution allocates none.
  ExecuteParameters decoded;
};

// A statement of SQL PREPARE: kept under its name (the key of the
// session's named statements is `name`), run by EXECUTE through the same
// kept parse and plan as an execution of the binary protocol, its rows as
// text.
struct NamedStatement {
  std::string name;
  PreparedStatement statement;
};
// The deleter of the session's named statements.
void DeleteNamedStatement(void* record);

// A session keeps at most this many statements.
inline constexpr int32_t kMaxPreparedStatements = 16382;
// Ids run from 1 to this, then start over at 1.
inline constexpr int32_t kLastStatementId = 2147483647;

// Keeps `statement` under the next free id of `counter` (ids still held
// are skipped after a wrap): kOk with *id set, kTooManyPreparedStatements,
// kOutOfMemory. The table owns the statement from then on.
[[nodiscard]] int32_t KeepPreparedStatement(CMapSQLCache& table, int32_t& counter, PreparedStatement* statement,
                                            int32_t* id);
PreparedStatement* FindPreparedStatement(const CMapSQLCache& table, uint32_t id);
// Forgets and frees the statement (an unknown id: nothing).
void ClosePreparedStatement(CMapSQLCache& table, uint32_t id);
// Frees every statement of the table and empties it.
void CloseAllPreparedStatements(CMapSQLCache& table);

}  // namespace trelun::mysql
