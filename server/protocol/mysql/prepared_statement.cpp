#include "server/protocol/mysql/prepared_statement.h"

#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "core/maps/map_sql_cache.h"

namespace trelun::mysql {

int32_t KeepPreparedStatement(CMapSQLCache& table, int32_t& counter, PreparedStatement* statement, int32_t* id) {
  if (table.Count() >= kMaxPreparedStatements) return kTooManyPreparedStatements;
  // Fewer ids are held than exist: the walk ends at a free one.
  int32_t candidate = counter < 1 ? 1 : counter;
  while (table.Find(candidate) != nullptr) candidate = candidate >= kLastStatementId ? 1 : candidate + 1;
  counter = candidate >= kLastStatementId ? 1 : candidate + 1;
  if (table.Insert(candidate, statement) != map_result::kOk) return kOutOfMemory;
  *id = candidate;
  return kOk;
}

PreparedStatement* FindPreparedStatement(const CMapSQLCache& table, uint32_t id) {
  if (id == 0 || id > static_cast<uint32_t>(kLastStatementId)) return nullptr;
  return static_cast<PreparedStatement*>(table.Find(static_cast<int32_t>(id)));
}

void ClosePreparedStatement(CMapSQLCache& table, uint32_t id) {
  PreparedStatement* statement = FindPreparedStatement(table, id);
  if (statement == nullptr) return;
  table.Remove(static_cast<int32_t>(id));
  delete statement;
}

void DeleteNamedStatement(void* record) { delete static_cast<NamedStatement*>(record); }

void CloseAllPreparedStatements(CMapSQLCache& table) {
  table.ForEach([](int32_t, void* item, void*) { delete static_cast<PreparedStatement*>(item); }, nullptr);
  table.RemoveAll();
}

}  // namespace trelun::mysql
